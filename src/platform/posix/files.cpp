#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>

namespace vkt::platform {

namespace {

FileError last_error() {
  int code = errno;
  return FileError{code, error_message(code)};
}

FileError error_of(int code) {
  return FileError{code, error_message(code)};
}

// The system reads a path up to its first NUL: a longer path would name another file.
bool holds_nul(const std::filesystem::path& path) {
  return path.native().find('\0') != std::string::npos;
}

}  // namespace

std::string error_message(int code) {
  return std::generic_category().message(code);
}

bool is_missing(const FileError& error) noexcept {
  return error.code == ENOENT;
}
bool is_existing(const FileError& error) noexcept {
  return error.code == EEXIST;
}
bool is_permission_denied(const FileError& error) noexcept {
  return error.code == EACCES || error.code == EPERM;
}

FileResult<std::string> read_whole_file(const std::filesystem::path& path, std::size_t limit) {
  if (holds_nul(path)) return std::unexpected(error_of(EINVAL));
  // Without O_NONBLOCK, opening a FIFO would wait for a writer that may never come.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(last_error());
  auto fail = [fd](int code) {
    ::close(fd);
    return std::unexpected(error_of(code));
  };
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(errno);
  std::string bytes;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(errno);
  if (S_ISDIR(info.st_mode)) return fail(EISDIR);
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    if (static_cast<std::uintmax_t>(info.st_size) > limit) return fail(EFBIG);
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) break;
    if (static_cast<std::size_t>(n) > limit - bytes.size()) return fail(EFBIG);
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

NewFile::~NewFile() {
  if (fd_ >= 0) ::close(fd_);
}

FileResult<void> NewFile::keep_permissions_of(const std::filesystem::path& original) {
  struct stat info {};
  if (holds_nul(original)) return std::unexpected(error_of(EINVAL));
  if (::stat(original.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(last_error());
  }
  if (::fchmod(fd_, info.st_mode & 07777) != 0) return std::unexpected(last_error());
  return {};
}

FileResult<void> NewFile::write_sync_close(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd_) != 0) return std::unexpected(last_error());
  int fd = fd_;
  fd_ = -1;
  // close() reports delayed write errors on some file systems; the descriptor is gone either way.
  if (::close(fd) != 0 && errno != EINTR) return std::unexpected(last_error());
  return {};
}

FileResult<NewFile> create_new(const std::filesystem::path& path) {
  if (holds_nul(path)) return std::unexpected(error_of(EINVAL));
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(last_error());
  return NewFile(fd);
}

FileResult<void> rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (holds_nul(from) || holds_nul(to)) return std::unexpected(error_of(EINVAL));
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
  return {};
}

FileResult<void> flush_folder(const std::filesystem::path& folder) {
  const std::filesystem::path& name = folder.empty() ? std::filesystem::path(".") : folder;
  if (holds_nul(name)) return std::unexpected(error_of(EINVAL));
  int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  int synced = ::fsync(fd);
  int code = errno;
  ::close(fd);
  if (synced != 0) return std::unexpected(error_of(code));
  return {};
}

void remove_quietly(const std::filesystem::path& path) noexcept {
  if (holds_nul(path)) return;
  ::unlink(path.c_str());
}

}  // namespace vkt::platform
