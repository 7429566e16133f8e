// The walk of a disc image's directory tree: every file with its path, first sector and size.
// A pure function over the image: any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "disc/image.hpp"

namespace vkt::disc {

// Directories longer than this, or deeper than kMaxDepth, or longer together than the image, make
// an image not usable.
inline constexpr std::uint32_t kMaxDirectorySize = 16 * 1024 * 1024;
inline constexpr int kMaxDepth = 32;

struct DiscFile {
  std::string path;  // names joined by "/", no leading "/", without the ";1" version
  std::uint32_t extent;
  std::uint32_t size;
};

// Every file in depth-first order; a directory reached twice is walked once. Fails with
// Failure::not_usable or Failure::io_error.
std::expected<std::vector<DiscFile>, DiscError> disc_files(const Image& image);

}  // namespace vkt::disc
