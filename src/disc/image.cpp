/*
 * Wraps an open file as an Image: the size is read once up front, and each read is passed to the
 * file with only its error turned into the message.
 */
#include "disc/image.hpp"

namespace vkt::disc {

std::expected<Image, std::string> image_of(const platform::FileReader& file) {
  platform::FileResult<std::uint64_t> size = file.size();
  if (!size) return std::unexpected(size.error().message);
  return Image{*size,
               [&file](std::uint64_t offset,
                       std::span<std::byte> buffer) -> std::expected<std::size_t, std::string> {
                 auto got = file.read_at(offset, buffer);
                 if (!got) return std::unexpected(got.error().message);
                 return *got;
               }};
}

}  // namespace vkt::disc
