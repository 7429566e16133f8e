// Bytes held in memory read the way the disc image and the ZIP reader read a file: at an offset,
// into a buffer, answering how many bytes came. The bytes must outlive the reader.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <span>
#include <string>

namespace vkt::test {

inline auto memory_reader(const std::string& bytes) {
  return [&bytes](std::uint64_t offset,
                  std::span<std::byte> buffer) -> std::expected<std::size_t, std::string> {
    if (offset >= bytes.size()) return 0;
    std::size_t count = std::min<std::uint64_t>(buffer.size(), bytes.size() - offset);
    std::memcpy(buffer.data(), bytes.data() + offset, count);
    return count;
  };
}

}  // namespace vkt::test
