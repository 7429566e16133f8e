// A disc image as the walk and the fingerprint read it: its size and a reader at byte offsets.
// The fingerprint reads one Image from several threads at once: read_at must allow that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>

#include "platform/file_reader.hpp"

namespace vkt::disc {

// Reads into the whole buffer at a byte offset: how many bytes were read (fewer only where the
// image ends), or the system's description of a failed read.
using ReadAt =
    std::function<std::expected<std::size_t, std::string>(std::uint64_t, std::span<std::byte>)>;

struct Image {
  std::uint64_t size = 0;
  ReadAt read_at;
};

// The image of an open file; the file must outlive it. Its reads may run side by side (each
// names its own offset). The error is the system's description.
std::expected<Image, std::string> image_of(const platform::FileReader& file);

// How a walk or a fingerprint can fail, apart from the three kinds.
enum class Failure {
  not_usable,           // no ISO 9660 volume, or damaged directories
  not_supported_files,  // the fingerprint's answer for a not usable image or data past its end
  io_error,             // the message is the system's description
  stopped,              // the progress function said stop
};

struct DiscError {
  Failure kind;
  std::string message;
};

}  // namespace vkt::disc
