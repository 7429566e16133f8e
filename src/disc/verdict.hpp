// The quick disc image check: whether a file is the supported disc, and the player's sentence
// when it is not. Pure functions over the image file; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vkt::disc {

// The codes of disc_verdict, shared with the game: the numbers are part of the contract.
enum class Verdict : int {
  supported = 0,      // the supported disc, and the image holds its whole declared volume
  no_volume = 1,      // no ISO 9660 volume
  no_system_cnf = 2,  // no readable SYSTEM.CNF in the root directory
  other_disc = 3,     // another PlayStation 2 disc; its boot file name when SYSTEM.CNF names one
  incomplete = 4,     // the supported disc, but shorter than its declared volume (or none declared)
};

// Reads exactly `length` bytes at byte `offset` into `buffer`; false on any shortfall.
using ReadExactly = std::function<bool(std::uint64_t offset, void* buffer, std::size_t length)>;

// Judges an image from at most 18 sectors. `name` (of `name_size` bytes, left alone when 0)
// receives the boot file name as zero-terminated bytes for another disc; `declared_size`, when
// given, receives the declared volume size in bytes (0 until the volume descriptor is read).
Verdict disc_verdict(const ReadExactly& read, std::uint64_t image_size, char* name,
                     std::size_t name_size, std::uint64_t* declared_size = nullptr);

// Nothing when the image is the supported disc and holds its whole volume, else one sentence.
std::optional<std::string> disc_problem(const std::filesystem::path& image);

}  // namespace vkt::disc
