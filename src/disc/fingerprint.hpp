// The disc fingerprint: one SHA-256 over the sorted records (path, size, data digest) of every
// file on an image, and whether it is the supported disc's. Any thread; one image per call.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/sha256.hpp"
#include "disc/image.hpp"

namespace vkt::disc {

using Digest = Sha256Digest;

struct Fingerprint {
  Digest digest;
  std::uint64_t count = 0;
  std::optional<std::string> first_unknown;  // the first file not on the supported disc
};

// Called with the bytes hashed so far and the bytes of all files; false stops the pass.
using Progress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

inline constexpr std::size_t kFingerprintBuffer = 1024 * 1024;

// Reads every file once, front to back, a few files side by side on threads of its own (one per
// core, at most four, each with one buffer). The progress function is called after every buffer
// by one thread at a time; once it has said stop, no read begins and it is not called again. The
// answer is the one of a single pass in sector order. Fails with Failure::not_supported_files,
// Failure::io_error or Failure::stopped.
std::expected<Fingerprint, DiscError> fingerprint_disc(const Image& image,
                                                       const Progress& progress);

// The supported-disc data of a clean dump: its fingerprint's digest and, sorted, the first four
// bytes (big-endian) of the SHA-256 of each file record. Fails as fingerprint_disc does.
struct DiscTable {
  Digest fingerprint;
  std::vector<std::uint32_t> known;
};
std::expected<DiscTable, DiscError> disc_table(const Image& image, const Progress& progress);

bool is_supported_fingerprint(const Digest& digest);

}  // namespace vkt::disc
