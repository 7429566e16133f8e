#include "update/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/files.hpp"
#include "platform/registry.hpp"
#include "update/update_files.hpp"

namespace vkt::update {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPiece = 262144;

using Outcome = std::expected<void, InstallFailure>;

InstallFailure plain(std::string detail) {
  return InstallFailure{"Update failed: " + detail, detail};
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && lower_ascii(a) == lower_ascii(b);
}

// The host of an address, lower-cased, without user, port or path.
std::string host_of(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  if (auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  if (url.starts_with('[')) return lower_ascii(url.substr(0, url.find(']') + 1));
  return lower_ascii(url.substr(0, url.find(':')));
}

std::string server_name(const std::string& url, const Sources& sources) {
  std::string host = host_of(url);
  if (host == host_of(sources.github_web) || host == "githubusercontent.com" ||
      host.ends_with(".githubusercontent.com")) {
    return "GitHub";
  }
  return "the download server";
}

std::string errno_text(int code) {
  return std::strerror(code);
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

struct DigestDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// The download's sink: gathers 256 KiB pieces, digests and writes each, and reports progress.
class PackageWriter {
 public:
  PackageWriter(fs::path file, std::uint64_t release_size, const Progress& progress)
      : file_(std::move(file)), release_size_(release_size), progress_(progress) {
    buffer_.reserve(kPiece);
  }
  ~PackageWriter() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool open(const Response& response) {
    total_ = response.content_length.value_or(release_size_);
    fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      std::string detail = file_.string() + ": " + errno_text(errno);
      failure_ = plain(detail);
      return false;
    }
    digest_.reset(EVP_MD_CTX_new());
    if (!digest_ || EVP_DigestInit_ex(digest_.get(), EVP_sha256(), nullptr) != 1) {
      failure_ = plain("can't write the download: no SHA-256 digest");
      return false;
    }
    return true;
  }

  bool add(std::span<const char> data) {
    while (!data.empty()) {
      std::size_t take = std::min(kPiece - buffer_.size(), data.size());
      buffer_.insert(buffer_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
      data = data.subspan(take);
      if (buffer_.size() == kPiece && !flush_piece()) return false;
    }
    return true;
  }

  // The remaining piece written and the file closed; the digest as 64 lower-case digits.
  std::expected<std::string, InstallFailure> finish() {
    if (!buffer_.empty() && !flush_piece()) return std::unexpected(*failure_);
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
      return std::unexpected(plain("can't write the download: " + errno_text(errno)));
    std::array<unsigned char, EVP_MAX_MD_SIZE> sum{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest_.get(), sum.data(), &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
      text += kHex[sum[i] >> 4];
      text += kHex[sum[i] & 15];
    }
    return text;
  }

  const std::optional<InstallFailure>& failure() const { return failure_; }
  bool opened() const { return digest_ != nullptr; }

 private:
  bool flush_piece() {
    EVP_DigestUpdate(digest_.get(), buffer_.data(), buffer_.size());
    if (!write_all(fd_, buffer_.data(), buffer_.size())) {
      failure_ = plain("can't write the download: " + errno_text(errno));
      return false;
    }
    done_ += buffer_.size();
    buffer_.clear();
    if (progress_ && (done_ == total_ || done_ - reported_ >= kPiece)) {
      progress_(done_, total_);
      reported_ = done_;
    }
    return true;
  }

  fs::path file_;
  std::uint64_t release_size_;
  const Progress& progress_;
  int fd_ = -1;
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest_;
  std::vector<char> buffer_;
  std::uint64_t total_ = 0;
  std::uint64_t done_ = 0;
  std::uint64_t reported_ = 0;
  std::optional<InstallFailure> failure_;
};

}  // namespace

std::expected<void, InstallFailure> download_package(const Release& release, const fs::path& file,
                                                     const Sources& sources,
                                                     const Progress& progress) {
  PackageWriter writer(file, release.size, progress);
  Request request;
  request.on_response = [&](const Response& response) { return writer.open(response); };
  request.on_data = [&](std::span<const char> data) { return writer.add(data); };
  auto answer = get(release.url, request, sources.http);
  if (writer.failure()) return std::unexpected(*writer.failure());
  if (!answer) {
    const HttpError& error = answer.error();
    Kind kind = error.kind == Kind::Other && error.reading ? Kind::Cut : error.kind;
    std::string server = server_name(release.url, sources);
    std::string detail = "download " + release.url + ": " + error.text;
    if (kind == Kind::RateLimited) {
      return std::unexpected(
          InstallFailure{"Update failed: " + server +
                             " is limiting downloads from your connection; try again later.",
                         detail});
    }
    return std::unexpected(InstallFailure{"Update failed: the download couldn't reach " + server +
                                              " (" + kind_words(kind, error.status, false) + ").",
                                          detail});
  }
  auto digest = writer.finish();
  if (!digest) return std::unexpected(digest.error());
  if (*digest != release.sha256) {
    return std::unexpected(InstallFailure{"Update failed: the download arrived damaged; try again.",
                                          "download " + release.url +
                                              ": the file is damaged (SHA-256 " + *digest +
                                              ", expected " + release.sha256 + ")"});
  }
  return {};
}

namespace {

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

InstallFailure unpack_failure(std::string reason) {
  return plain("can't unpack the update: " + reason);
}

// The entry's Unix mode, when the archive was made on a Unix system and says so.
std::optional<mode_t> unix_mode(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
    return std::nullopt;
  }
  if (system != ZIP_OPSYS_UNIX) return std::nullopt;
  return static_cast<mode_t>(attributes >> 16);
}

// Why the entry may not be unpacked, or nothing: it must stay inside the folder it unpacks to.
std::optional<std::string> entry_problem(std::string_view name, std::optional<mode_t> mode) {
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
  if (mode && S_ISLNK(*mode)) return "the entry " + std::string(name) + " is a symbolic link";
  return std::nullopt;
}

Outcome extract_entry(zip_t* archive, zip_uint64_t index, const fs::path& target,
                      std::optional<mode_t> mode) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return std::unexpected(unpack_failure(target.string() + ": " + ec.message()));
  std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(archive, index, 0));
  if (!in) return std::unexpected(unpack_failure(zip_strerror(archive)));
  // Executables stay executable; no other mode bits are taken from the archive.
  mode_t perms = mode && (*mode & 0111) ? 0755 : 0644;
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, perms);
  if (fd < 0) return std::unexpected(unpack_failure(target.string() + ": " + errno_text(errno)));
  std::vector<char> buffer(kPiece);
  for (;;) {
    zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
    if (n < 0) {
      std::string reason = zip_file_strerror(in.get());
      ::close(fd);
      return std::unexpected(unpack_failure(reason));
    }
    if (n == 0) break;
    if (!write_all(fd, buffer.data(), static_cast<std::size_t>(n))) {
      std::string reason = target.string() + ": " + errno_text(errno);
      ::close(fd);
      return std::unexpected(unpack_failure(reason));
    }
  }
  if (::close(fd) != 0) {
    return std::unexpected(unpack_failure(target.string() + ": " + errno_text(errno)));
  }
  return {};
}

// Every entry is checked before the first one is written, so a refused package leaves nothing.
Outcome unpack(const fs::path& package, const fs::path& unpacked) {
  int fd = ::open(package.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(plain(errno_text(errno)));
  int error_code = 0;
  std::unique_ptr<zip_t, ZipCloser> archive(zip_fdopen(fd, ZIP_RDONLY, &error_code));
  if (!archive) {
    ::close(fd);  // zip_fdopen keeps the descriptor only when it succeeds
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

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec));
}

std::vector<fs::path> listing(const fs::path& folder, std::error_code& ec) {
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  return entries;
}

fs::path with_old(const fs::path& path) {
  fs::path old = path;
  old += ".old";
  return old;
}

// Writes update-files.txt whole through a temporary file; a failure is passed over.
void write_update_files(const fs::path& game_dir, std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names)
    text += name + "\n";
  fs::path file = game_dir / "update-files.txt";
  fs::path temp = file;
  temp += ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  bool ok = write_all(fd, text.data(), text.size()) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  std::error_code ec;
  if (ok) fs::rename(temp, file, ec);
  if (!ok || ec) {
    fs::remove(temp, ec);
    return;
  }
  // Else a power cut could bring back the older list, and the next start would miss new names.
  (void)platform::flush_folder(game_dir);
}

Outcome replace_files(const fs::path& unpacked, const fs::path& game_dir) {
  std::error_code ec;
  std::optional<fs::path> source;
  for (const fs::path& entry : listing(unpacked, ec)) {
    if (is_folder(entry) && is_file(entry / "vkt.exe")) {
      source = entry;
      break;
    }
  }
  if (!source) return std::unexpected(plain("the update holds no game"));

  std::vector<std::string> names = read_update_files(game_dir);
  std::vector<fs::path> files = listing(*source, ec);
  if (ec) return std::unexpected(plain(ec.message()));

  std::vector<std::string> not_replaced;
  for (const fs::path& file : files) {
    std::string name = file.filename().string();
    if (!is_file(file) || never_replaced(name)) continue;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    fs::path target = game_dir / name;
    if (fs::copy_file(file, target, fs::copy_options::overwrite_existing, ec)) continue;
    // A file in use (the running launcher itself) can still be moved aside.
    fs::remove(with_old(target), ec);
    fs::rename(target, with_old(target), ec);
    if (ec || !fs::copy_file(file, target, fs::copy_options::overwrite_existing, ec)) {
      not_replaced.push_back(name);
    }
  }
  write_update_files(game_dir, std::move(names));

  if (!not_replaced.empty()) {
    std::string joined;
    for (const std::string& name : not_replaced)
      joined += (joined.empty() ? "" : ", ") + name;
    return std::unexpected(plain("couldn't replace " + joined));
  }
  return {};
}

Outcome replace_bundle(const fs::path& unpacked, const fs::path& bundle) {
  std::error_code ec;
  std::optional<fs::path> fresh;
  for (const fs::path& entry : listing(unpacked, ec)) {
    if (is_file(entry / "Contents" / "MacOS" / "vkt.exe")) {
      fresh = entry;
      break;
    }
  }
  if (!fresh) return std::unexpected(plain("the update holds no game"));
  if (bundle.string().find("/AppTranslocation/") != std::string::npos) {
    return std::unexpected(
        plain("macOS runs Velmoor Quenra from a read-only copy: move it to Applications, start it "
              "again, then update"));
  }
  fs::path old = with_old(bundle);
  fs::remove_all(old, ec);
  fs::rename(bundle, old, ec);
  if (ec) return std::unexpected(plain("can't replace " + bundle.string() + ": " + ec.message()));
  fs::rename(*fresh, bundle, ec);
  if (!ec) return {};
  ec.clear();
  fs::copy(*fresh, bundle, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (!ec) fs::remove_all(*fresh, ec);
  if (ec) {
    std::string reason = ec.message();
    fs::remove_all(bundle, ec);
    fs::rename(old, bundle, ec);
    return std::unexpected(plain("can't put the new " + bundle.string() + " in place: " + reason));
  }
  return {};
}

Outcome replace_appimage(const fs::path& downloaded, const fs::path& appimage) {
  std::error_code ec;
  fs::path old = with_old(appimage);
  // The new file must run like the one it replaces.
  fs::permissions(downloaded,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  ec);
  fs::remove(old, ec);
  fs::rename(appimage, old, ec);
  if (ec) {
    return std::unexpected(plain("can't replace " + appimage.string() + ": " + ec.message() +
                                 " (is its folder read-only?)"));
  }
  fs::rename(downloaded, appimage, ec);
  if (!ec) return {};
  ec.clear();
  fs::copy_file(downloaded, appimage, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    std::string reason = ec.message();
    fs::remove(appimage, ec);
    fs::rename(old, appimage, ec);
    return std::unexpected(
        plain("can't put the new " + appimage.string() + " in place: " + reason));
  }
  return {};
}

Outcome install_steps(const Place& place, const Release& release, const fs::path& folder,
                      const Sources& sources, const Progress& progress) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    return std::unexpected(plain("can't make " + folder.string() + ": " + ec.message() +
                                 " (is the folder read-only?)"));
  }
  std::string extension = place.appimage ? ".AppImage" : ".zip";
  fs::path package = folder / ("VelmoorQuenra-" + release.version + extension);
  if (auto done = download_package(release, package, sources, progress); !done) return done;
  if (place.appimage) return replace_appimage(package, *place.appimage);
  fs::path unpacked = folder / "unpacked";
  if (auto done = unpack(package, unpacked); !done) return done;
  if (place.bundle) return replace_bundle(unpacked, *place.bundle);
  return replace_files(unpacked, place.game_dir);
}

}  // namespace

bool never_replaced(std::string_view name) {
  for (std::string_view kept :
       {"vkt.ini", "vkt.log", "vkt-previous.log", "iso-check.txt", "launcher.log"}) {
    if (equals_ignoring_case(name, kept)) return true;
  }
  return false;
}

std::expected<void, InstallFailure> install_release(const Place& place, const Release& release,
                                                    const Sources& sources,
                                                    const Progress& progress) {
  fs::path folder = place.data_dir / "vkt-update";
  std::error_code ec;
  fs::remove_all(folder, ec);
  Outcome outcome;
  try {
    outcome = install_steps(place, release, folder, sources, progress);
  } catch (const std::exception& error) {
    outcome = std::unexpected(plain(error.what()));
  }
  fs::remove_all(folder, ec);
  if (outcome && place.installed) platform::set_installed_version(release.version);
  return outcome;
}

}  // namespace vkt::update
