#include "update/unpack.hpp"

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_reader.hpp"
#include "platform/files.hpp"

namespace vkt::update {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPiece = 262144;

// The file type bits of a Unix mode, and their value for a symbolic link.
constexpr std::uint32_t kFileType = 0170000;
constexpr std::uint32_t kSymbolicLink = 0120000;

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

InstallFailure unpack_failure(std::string reason) {
  return install_failure("can't unpack the update: " + reason);
}

// The entry's Unix mode, when the archive was made on a Unix system and says so.
std::optional<std::uint32_t> unix_mode(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
    return std::nullopt;
  }
  if (system != ZIP_OPSYS_UNIX) return std::nullopt;
  return attributes >> 16;
}

// Why the entry may not be unpacked, or nothing: it must stay inside the folder it unpacks to.
std::optional<std::string> entry_problem(std::string_view name, std::optional<std::uint32_t> mode) {
  if (name.empty()) return "an entry has no name";
  if (name.front() == '/' || name.front() == '\\' || (name.size() >= 2 && name[1] == ':')) {
    return "the entry " + std::string(name) + " has an absolute path";
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") {
      return "the entry " + std::string(name) + " points outside the update";
    }
    start = end + 1;
  }
  if (mode && (*mode & kFileType) == kSymbolicLink)
    return "the entry " + std::string(name) + " is a symbolic link";
  return std::nullopt;
}

InstallOutcome extract_entry(zip_t* archive, zip_uint64_t index, const fs::path& target,
                             std::optional<std::uint32_t> mode) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return std::unexpected(unpack_failure(target.string() + ": " + ec.message()));
  std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(archive, index, 0));
  if (!in) return std::unexpected(unpack_failure(zip_strerror(archive)));
  // Executables stay executable; no other mode bits are taken from the archive.
  auto out = platform::FileWriter::create(target, mode && (*mode & 0111) != 0);
  if (!out) return std::unexpected(unpack_failure(target.string() + ": " + out.error().message));
  std::vector<char> buffer(kPiece);
  for (;;) {
    zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(unpack_failure(zip_file_strerror(in.get())));
    if (n == 0) break;
    auto written = out->write(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    if (!written) {
      return std::unexpected(unpack_failure(target.string() + ": " + written.error().message));
    }
  }
  if (auto closed = out->close(); !closed) {
    return std::unexpected(unpack_failure(target.string() + ": " + closed.error().message));
  }
  return {};
}

}  // namespace

InstallOutcome unpack_package(const fs::path& package, const fs::path& unpacked) {
  // Opened through the platform first, so that a package that can't be opened gets the system's
  // own words.
  if (auto readable = platform::FileReader::open(package); !readable) {
    return std::unexpected(install_failure(readable.error().message));
  }
  int error_code = 0;
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open(package.c_str(), ZIP_RDONLY, &error_code));
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, error_code);
    std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(unpack_failure(reason));
  }
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    const char* name = zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS);
    if (name == nullptr) return std::unexpected(unpack_failure(zip_strerror(archive.get())));
    if (auto problem = entry_problem(name, unix_mode(archive.get(), index))) {
      return std::unexpected(unpack_failure(*problem));
    }
  }
  std::error_code ec;
  fs::create_directories(unpacked, ec);
  if (ec) return std::unexpected(unpack_failure(unpacked.string() + ": " + ec.message()));
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    std::string name = zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS);
    std::replace(name.begin(), name.end(), '\\', '/');
    fs::path target = unpacked / fs::path(name).relative_path();
    if (name.ends_with('/')) {
      fs::create_directories(target, ec);
      if (ec) return std::unexpected(unpack_failure(target.string() + ": " + ec.message()));
      continue;
    }
    if (auto done = extract_entry(archive.get(), index, target, unix_mode(archive.get(), index));
        !done) {
      return done;
    }
  }
  return {};
}

}  // namespace vkt::update
