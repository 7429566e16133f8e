// ZIP archives made in memory as a packager writes them, for the tests of the ZIP reader and of
// the update's unpacking, on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vkt::test {

struct ZipItem {
  std::string name;  // a folder's ends with '/'
  std::string data;
  bool deflated = false;
  std::optional<std::uint32_t> unix_mode;  // written as made on Unix; a symbolic link: 0120777
  std::uint16_t flags = 0;                 // bit 0: encrypted
  std::uint16_t method_override = 0xFFFF;  // another method number than the data's
  // Hostile shapes: a size declared instead of the data's own, and a directory entry that points
  // at an earlier item's local record (by index) and writes none of its own.
  std::optional<std::uint64_t> declared_size;
  std::optional<std::size_t> data_of;
};

// The archive's bytes; with `zip64`, every size and offset moves into ZIP64 fields and the end
// has its ZIP64 record and locator.
std::string build_zip(const std::vector<ZipItem>& items, bool zip64 = false);

}  // namespace vkt::test
