// The supported disc, Velmoor Torvane (USA), QVUS-40418: its boot file, and the fingerprint and
// known-file table generated from supported_disc.txt. Constants: any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vkt::disc {

inline constexpr std::string_view kSupportedBootFile = "QVUS_404.18";

// The expected fingerprint as 64 lower-case hexadecimal digits.
std::string_view expected_fingerprint() noexcept;

// The first four bytes (big-endian) of the SHA-256 of each of the disc's file records, sorted.
std::span<const std::uint32_t> known_files() noexcept;

}  // namespace vkt::disc
