#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/posix/errors.hpp"

namespace vkt::platform {

namespace {

FileError error_of(int code) {
  return posix::file_error(code);
}

// How often a waiting save asks again. Asking (rather than a blocking flock() on a helper thread
// that a caller who stopped waiting would leave behind) keeps a wait to this thread and its one
// descriptor, both free again when the wait ends, however it ends.
constexpr auto kPoll = std::chrono::milliseconds(5);

}  // namespace

FileResult<FileLock> FileLock::take(const std::filesystem::path& path,
                                    std::chrono::milliseconds wait) {
  if (posix::holds_nul(path)) return std::unexpected(error_of(EINVAL));
  // Read-only is enough for flock(), and lets a lock file made by another user serve.
  int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(error_of(errno));
  FileLock held(fd);  // closed on every way out but success
  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return held;
    if (errno != EWOULDBLOCK && errno != EINTR) return std::unexpected(error_of(errno));
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::unexpected(error_of(EWOULDBLOCK));
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kPoll, deadline - now));
  }
}

FileResult<std::optional<FileLock>> FileLock::try_take(const std::filesystem::path& path) {
  if (posix::holds_nul(path)) return std::unexpected(error_of(EINVAL));
  int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(error_of(errno));
  FileLock held(fd);
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return std::optional<FileLock>(std::move(held));
  if (errno == EWOULDBLOCK) return std::optional<FileLock>();
  return std::unexpected(error_of(errno));
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    other.handle_ = kNoHandle;
  }
  return *this;
}

FileLock::~FileLock() {
  // Closing the only descriptor of the open file lets go of its flock().
  if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
}

}  // namespace vkt::platform
