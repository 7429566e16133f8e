// The few ISO 9660 layouts the disc readers look at: sector size, the primary volume
// descriptor's fields and a directory record's fields. Constants and pure functions: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vkt::disc {

inline constexpr std::size_t kSectorSize = 2048;
inline constexpr std::uint64_t kVolumeDescriptorOffset = 16 * kSectorSize;

// Primary volume descriptor: byte offsets of its fields.
inline constexpr std::size_t kPvdVolumeBlocks = 80;  // 4 bytes, little-endian
inline constexpr std::size_t kPvdBlockSize = 128;    // 2 bytes, little-endian
inline constexpr std::size_t kPvdRootExtent = 158;   // 4 bytes, little-endian
inline constexpr std::size_t kPvdRootLength = 166;   // 4 bytes, little-endian

// Directory record: byte offsets of its fields.
inline constexpr std::size_t kRecordExtent = 2;       // 4 bytes, little-endian
inline constexpr std::size_t kRecordDataLength = 10;  // 4 bytes, little-endian
inline constexpr std::size_t kRecordFlags = 25;
inline constexpr std::size_t kRecordNameLength = 32;
inline constexpr std::size_t kRecordFixedSize = 33;  // the name follows

inline constexpr std::uint8_t kFlagDirectory = 2;
inline constexpr std::uint8_t kFlagMultiExtent = 128;

inline std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

// Type 1 with the identifier "CD001".
inline bool is_primary_volume(std::span<const std::uint8_t, kSectorSize> sector) {
  return sector[0] == 1 && sector[1] == 'C' && sector[2] == 'D' && sector[3] == '0' &&
         sector[4] == '0' && sector[5] == '1';
}

}  // namespace vkt::disc
