#include "update/unpack.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/file_reader.hpp"
#include "zip/zip_reader.hpp"

namespace vkt::update {

namespace fs = std::filesystem;

namespace {

InstallFailure unpack_failure(std::string reason) {
  return install_failure("can't unpack the update: " + reason);
}

std::string megabytes(std::uint64_t bytes) {
  return std::to_string(bytes / 1000000 + (bytes % 1000000 != 0 ? 1 : 0)) + " MB";
}

// The space free on the disk that `folder` (or its nearest existing parent) lies on.
std::optional<std::uint64_t> free_space(fs::path folder) {
  std::error_code ec;
  while (!fs::exists(folder, ec) && folder.has_relative_path() && folder.parent_path() != folder) {
    folder = folder.parent_path();
  }
  fs::space_info space = fs::space(folder.empty() ? fs::path(".") : folder, ec);
  if (ec) return std::nullopt;
  return space.available;
}

}  // namespace

InstallOutcome unpack_package(const fs::path& package, const fs::path& unpacked) {
  // Opened through the platform, so that a package that can't be opened gets the system's own
  // words.
  auto file = platform::FileReader::open(package);
  if (!file) return std::unexpected(install_failure(file.error().message));
  auto size = file->size();
  if (!size) return std::unexpected(install_failure(size.error().message));
  auto archive = zip::Archive::open(
      *size,
      [&file](std::uint64_t offset,
              std::span<std::byte> buffer) -> std::expected<std::size_t, std::string> {
        auto got = file->read_at(offset, buffer);
        if (!got) return std::unexpected(got.error().message);
        return *got;
      });
  if (!archive) return std::unexpected(unpack_failure(archive.error()));
  // What the entries declare is all they may write: checked before the first byte, so a package
  // that can't fit never fills the disk. A disk that can't tell is not held against it.
  std::uint64_t needed = zip::unpacked_size(*archive);
  if (auto available = free_space(unpacked); available && needed > *available) {
    std::string detail = "not enough room on the disk for the update: it needs " +
                         megabytes(needed) + ", " + megabytes(*available) + " are free";
    return std::unexpected(InstallFailure{
        "Update failed: there isn't enough room on the disk for the update (it needs " +
            megabytes(needed) + ", " + megabytes(*available) + " are free).",
        detail});
  }
  if (auto done = zip::unpack(*archive, unpacked); !done) {
    return std::unexpected(unpack_failure(done.error()));
  }
  return {};
}

}  // namespace vkt::update
