// Fuzzes the ZIP reader over an archive in memory: the directory, ZIP64 records, every entry's
// header and data through inflate, the entry count, shared data and declared sizes, and the entry
// name checks. Nothing is written to disk.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "zip/zip_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto archive = vkt::zip::Archive::open(
      size,
      [&](std::uint64_t offset,
          std::span<std::byte> buffer) -> std::expected<std::size_t, std::string> {
        if (offset >= size) return 0;
        std::size_t count = std::min<std::uint64_t>(buffer.size(), size - offset);
        std::memcpy(buffer.data(), data + offset, count);
        return count;
      });
  if (!archive) return 0;
  (void)vkt::zip::unpacked_size(*archive);
  for (const vkt::zip::Entry& entry : archive->entries()) {
    (void)vkt::zip::entry_problem(entry);
    std::uint64_t total = 0;
    (void)archive->read(entry, [&](std::span<const char> bytes) {
      total += bytes.size();
      return true;
    });
  }
  return 0;
}
