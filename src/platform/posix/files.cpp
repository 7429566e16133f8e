/*
 * Implements the file service on POSIX descriptors. Each entry refuses a path holding a NUL as
 * EINVAL, retries an open() cut short by a signal, and turns errno into a FileError. Writes loop
 * until every byte is taken, and closes report errors the file system delayed. rename_over,
 * remove_quietly and flush_folder are the system calls the shared replace_file() builds on.
 */
#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/file_steps.hpp"
#include "platform/posix/errors.hpp"

namespace vkt::platform {

using posix::file_error;
using posix::holds_nul;
using posix::last_file_error;

namespace {

// Only EINTR is retried; any other failure leaves open()'s errno for the caller's
// last_file_error().
int open_retrying(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// write may take fewer bytes than asked, so the view drops what was taken and the rest is written
// again. A write of zero bytes is reported as EIO rather than looping forever.
FileResult<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_file_error());
    }
    if (n == 0) return std::unexpected(file_error(EIO));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// close() reports delayed write errors on some file systems; the descriptor is gone either way.
FileResult<void> close_reporting(int fd) {
  if (::close(fd) != 0 && errno != EINTR) return std::unexpected(last_file_error());
  return {};
}

}  // namespace

FileResult<std::string> read_file(const std::filesystem::path& path, std::size_t limit) {
  if (holds_nul(path)) return std::unexpected(file_error(EINVAL));
  // Without O_NONBLOCK, opening a FIFO would wait for a writer that may never come.
  int fd = open_retrying(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(last_file_error());
  // Every failure after open goes through fail, which closes the descriptor. The code is passed in
  // before close runs, so close can't change it.
  auto fail = [fd](int code) {
    ::close(fd);
    return std::unexpected(file_error(code));
  };
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(errno);
  std::string bytes;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(errno);
  if (S_ISDIR(info.st_mode)) return fail(EISDIR);
  // A regular file's size lets an oversized file fail before any read and reserves the string
  // once. FIFOs and devices are checked chunk by chunk below.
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
    // Compared as n > limit - size so nothing wraps when limit is the largest size_t. With limit
    // 100 and 90 bytes held, a 20-byte chunk fails as too_large.
    if (static_cast<std::size_t>(n) > limit - bytes.size()) return fail(EFBIG);
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

FileResult<void> append_file(const std::filesystem::path& path, std::string_view bytes) {
  if (holds_nul(path)) return std::unexpected(file_error(EINVAL));
  // O_NONBLOCK: a FIFO in the file's place would otherwise hold the thread until read.
  int fd = open_retrying(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return std::unexpected(last_file_error());
  auto written = write_all(fd, bytes);
  auto closed = close_reporting(fd);
  // A write failure wins; after a good write the close's result is returned, so a delayed error
  // still reaches the caller.
  return written ? closed : written;
}

FileResult<FileWriter> FileWriter::create(const std::filesystem::path& path, bool executable) {
  if (holds_nul(path)) return std::unexpected(file_error(EINVAL));
  // O_NOFOLLOW fails when the last part of the path is a symbolic link; the mode applies only when
  // the file is new.
  int fd = open_retrying(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                         executable ? 0755 : 0644);
  if (fd < 0) return std::unexpected(last_file_error());
  return FileWriter(fd);
}

FileResult<FileWriter> FileWriter::create_new(const std::filesystem::path& path) {
  if (holds_nul(path)) return std::unexpected(file_error(EINVAL));
  // O_EXCL fails with EEXIST, kind exists, when any entry of that name is there; replace_file then
  // tries its next name.
  int fd = open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(last_file_error());
  return FileWriter(fd);
}

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    other.handle_ = kNoHandle;
  }
  return *this;
}

FileWriter::~FileWriter() {
  if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
}

FileResult<void> FileWriter::copy_permissions_from(const std::filesystem::path& original) {
  if (holds_nul(original)) return std::unexpected(file_error(EINVAL));
  struct stat info {};
  if (::stat(original.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(last_file_error());
  }
  // 07777 keeps the permission, set-id and sticky bits and drops st_mode's file-type bits.
  if (::fchmod(static_cast<int>(handle_), info.st_mode & 07777) != 0) {
    return std::unexpected(last_file_error());
  }
  return {};
}

FileResult<void> FileWriter::make_executable() {
  struct stat info {};
  int fd = static_cast<int>(handle_);
  if (::fstat(fd, &info) != 0) return std::unexpected(last_file_error());
  mode_t mode = info.st_mode & 07777;
  // Each read bit shifted right by two is the matching execute bit: mode 0640 gains 0110 and
  // becomes 0750.
  if (::fchmod(fd, mode | ((mode & 0444) >> 2)) != 0) return std::unexpected(last_file_error());
  return {};
}

FileResult<void> FileWriter::write(std::string_view bytes) {
  return write_all(static_cast<int>(handle_), bytes);
}

FileResult<void> FileWriter::flush_to_disk() {
  if (::fsync(static_cast<int>(handle_)) != 0) return std::unexpected(last_file_error());
  return {};
}

FileResult<void> FileWriter::close() {
  // handle_ is cleared before closing, so neither the destructor nor a second close() closes the
  // number again.
  if (handle_ == kNoHandle) return {};
  int fd = static_cast<int>(handle_);
  handle_ = kNoHandle;
  return close_reporting(fd);
}

bool is_executable(const std::filesystem::path& path) {
  struct stat info {};
  // stat follows links, and only the owner's execute bit counts; a missing file gives false.
  return !holds_nul(path) && ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IXUSR) != 0;
}

namespace steps {

FileResult<void> rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (holds_nul(from) || holds_nul(to)) return std::unexpected(file_error(EINVAL));
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_file_error());
  return {};
}

void remove_quietly(const std::filesystem::path& path) noexcept {
  if (holds_nul(path)) return;
  ::unlink(path.c_str());
}

}  // namespace steps

FileResult<void> flush_folder(const std::filesystem::path& folder) {
  const std::filesystem::path& name = folder.empty() ? std::filesystem::path(".") : folder;
  if (holds_nul(name)) return std::unexpected(file_error(EINVAL));
  int fd = open_retrying(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_file_error());
  int synced = ::fsync(fd);
  // errno is saved before close() can change it.
  int code = errno;
  ::close(fd);
  if (synced != 0) return std::unexpected(file_error(code));
  return {};
}

}  // namespace vkt::platform
