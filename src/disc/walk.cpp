#include "disc/walk.hpp"

#include <array>
#include <unordered_set>

#include "common/text.hpp"
#include "disc/iso9660.hpp"

namespace vkt::disc {

namespace {

struct Directory {
  std::string path;  // ends with "/" unless it is the root's (empty)
  std::uint32_t extent;
  std::uint32_t length;
  int depth;
};

DiscError not_usable() {
  return {Failure::not_usable, {}};
}

// Reads exactly buffer.size() bytes; data past the image's end is not usable.
std::expected<void, DiscError> read_exactly(const Image& image, std::uint64_t offset,
                                            std::span<std::byte> buffer) {
  if (offset > image.size || buffer.size() > image.size - offset) {
    return std::unexpected(not_usable());
  }
  auto got = image.read_at(offset, buffer);
  if (!got) return std::unexpected(DiscError{Failure::io_error, got.error()});
  if (*got != buffer.size()) return std::unexpected(not_usable());
  return {};
}

// The file's name as the path shows it: cut before its version (";1") and one trailing dot.
std::string file_name(std::string name) {
  name.resize(std::min(name.size(), name.find(';')));
  if (name.ends_with('.')) name.pop_back();
  return name;
}

}  // namespace

std::expected<std::vector<DiscFile>, DiscError> disc_files(const Image& image) {
  std::array<std::uint8_t, kSectorSize> descriptor;
  if (auto read = read_exactly(image, kVolumeDescriptorOffset,
                               std::as_writable_bytes(std::span(descriptor)));
      !read) {
    return std::unexpected(read.error());
  }
  if (!is_primary_volume(descriptor)) return std::unexpected(not_usable());

  std::vector<DiscFile> files;
  std::unordered_set<std::uint32_t> visited;
  std::uint64_t listed = 0;  // bytes of every directory read so far
  std::vector<Directory> stack;
  stack.push_back({"", le32(&descriptor[kPvdRootExtent]), le32(&descriptor[kPvdRootLength]), 0});
  std::vector<std::uint8_t> data;
  std::vector<Directory> children;

  while (!stack.empty()) {
    Directory dir = std::move(stack.back());
    stack.pop_back();
    if (dir.length > kMaxDirectorySize || dir.depth > kMaxDepth) {
      return std::unexpected(not_usable());
    }
    if (!visited.insert(dir.extent).second) continue;
    // The directories of a sound image lie apart, so together they are never longer than the
    // image; directories that overlap could otherwise make the walk read the same records again
    // and again.
    listed += dir.length;
    if (listed > image.size) return std::unexpected(not_usable());

    std::uint64_t start = std::uint64_t{dir.extent} * kSectorSize;
    if (start > image.size || dir.length > image.size - start) return std::unexpected(not_usable());
    data.resize(dir.length);
    if (auto read = read_exactly(image, start, std::as_writable_bytes(std::span(data))); !read) {
      return std::unexpected(read.error());
    }

    children.clear();
    std::size_t offset = 0;
    while (offset < data.size()) {
      std::size_t length = data[offset];
      if (length == 0) {
        offset = (offset / kSectorSize + 1) * kSectorSize;
        continue;
      }
      if (length < kRecordFixedSize + 1 || length > data.size() - offset) {
        return std::unexpected(not_usable());
      }
      const std::uint8_t* record = &data[offset];
      std::size_t name_length = record[kRecordNameLength];
      if (length < kRecordFixedSize + name_length) return std::unexpected(not_usable());
      offset += length;

      const char* name_bytes = reinterpret_cast<const char*>(record + kRecordFixedSize);
      if (name_length == 1 && (name_bytes[0] == 0 || name_bytes[0] == 1)) continue;
      std::string name = valid_utf8({name_bytes, name_length});
      std::uint32_t extent = le32(record + kRecordExtent);
      std::uint32_t size = le32(record + kRecordDataLength);
      std::uint8_t flags = record[kRecordFlags];
      if (flags & kFlagDirectory) {
        children.push_back({dir.path + name + "/", extent, size, dir.depth + 1});
      } else if (flags & kFlagMultiExtent) {
        return std::unexpected(not_usable());
      } else {
        files.push_back({dir.path + file_name(std::move(name)), extent, size});
      }
    }
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      stack.push_back(std::move(*child));
    }
  }
  return files;
}

}  // namespace vkt::disc
