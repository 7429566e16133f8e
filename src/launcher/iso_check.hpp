// iso-check.txt in the data folder: the remembered result of the online disc check, shared with
// the game, and the stamp that ties it to an image's size and last-write time. Any thread; the
// file is replaced whole and needs no lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "disc/fingerprint.hpp"

namespace vkt::iso_check {

inline constexpr std::string_view kFileName = "iso-check.txt";

// "files:<size>:<last-write time in ns since 1970>:", or nothing when the image's information
// can't be read or it was last written before 1970.
std::optional<std::string> stamp(const std::filesystem::path& image);

struct Remembered {
  disc::Digest digest;
  std::uint64_t count = 0;
  std::optional<std::string> first_unknown;
};

// The remembered result in the file's text when its first line begins with `stamp` and holds a
// whole digest and count; nothing otherwise.
std::optional<Remembered> parse(std::string_view text, std::string_view stamp);

// parse() of the file; nothing when it is missing, unreadable or not valid UTF-8.
std::optional<Remembered> read(const std::filesystem::path& file, std::string_view stamp);

// The line remembered for an image with this stamp and fingerprint, line feed included.
std::string line(std::string_view stamp, const disc::Fingerprint& fingerprint);

// Replaces the file by a complete new one; false when that failed (the old file stays).
bool write(const std::filesystem::path& file, std::string_view line);

}  // namespace vkt::iso_check
