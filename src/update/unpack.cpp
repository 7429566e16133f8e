#include "update/unpack.hpp"

#include <cstddef>
#include <cstdint>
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
  if (auto done = zip::unpack(*archive, unpacked); !done) {
    return std::unexpected(unpack_failure(done.error()));
  }
  return {};
}

}  // namespace vkt::update
