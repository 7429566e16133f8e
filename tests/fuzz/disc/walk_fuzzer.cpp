// Fuzzes the directory walk and the quick verdict over an in-memory image. The input is the
// image from sector 16 on (the first 16 sectors are never read), so short inputs reach the
// volume descriptor and the directories behind it. The seeds in corpus/ are in that form: the
// reference disc's first sectors, a small xorriso tree, a chain of 33 nested folders, folders that
// point back at the root and at themselves, and folders whose extents overlap.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "disc/verdict.hpp"
#include "disc/walk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kSkipped = 16 * 2048;
  const std::uint64_t image_size = kSkipped + size;
  auto read = [&](std::uint64_t offset, std::span<std::byte> buffer) -> std::size_t {
    std::size_t done = 0;
    for (; done < buffer.size() && offset + done < image_size; ++done) {
      std::uint64_t at = offset + done;
      buffer[done] = at < kSkipped ? std::byte{0} : std::byte{data[at - kSkipped]};
    }
    return done;
  };

  vkt::disc::Image image{
      image_size,
      [&](std::uint64_t offset, std::span<std::byte> buffer)
          -> std::expected<std::size_t, std::string> { return read(offset, buffer); }};
  (void)vkt::disc::disc_files(image);

  char name[32];
  std::uint64_t declared = 0;
  vkt::disc::disc_verdict(
      [&](std::uint64_t offset, void* buffer, std::size_t length) {
        return read(offset, {static_cast<std::byte*>(buffer), length}) == length;
      },
      image_size, name, sizeof name, &declared);
  // The name is always zero-terminated within its buffer.
  if (std::memchr(name, '\0', sizeof name) == nullptr) __builtin_trap();
  return 0;
}
