#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/posix/errors.hpp"

namespace vkt::platform {

namespace {

FileError error_of(int code) {
  return posix::file_error(code);
}

// A blocking flock() handed to a helper thread, so that the caller can stop waiting. The kernel
// wakes a blocked waiter as soon as the holder lets go; polling would let a holder that saves
// again at once keep the lock for as long as it likes.
struct Waiter {
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;       // guarded by mutex
  bool abandoned = false;  // guarded by mutex
  int code = 0;            // guarded by mutex; the flock() error, 0 when locked
  int fd = -1;
};

void wait_for_lock(const std::shared_ptr<Waiter>& waiter) {
  int result;
  do {
    result = ::flock(waiter->fd, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  int code = result == 0 ? 0 : errno;
  std::lock_guard lock(waiter->mutex);
  if (waiter->abandoned) {
    // The caller went on without the lock: closing the file lets go of it at once.
    ::close(waiter->fd);
    return;
  }
  waiter->done = true;
  waiter->code = code;
  waiter->done_changed.notify_all();
}

}  // namespace

FileResult<FileLock> FileLock::take(const std::filesystem::path& path,
                                    std::chrono::milliseconds wait) {
  if (posix::holds_nul(path)) return std::unexpected(error_of(EINVAL));
  // Read-only is enough for flock(), and lets a lock file made by another user serve.
  int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(error_of(errno));
  FileLock held(fd);
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return held;
  if (errno != EWOULDBLOCK && errno != EINTR) return std::unexpected(error_of(errno));

  auto waiter = std::make_shared<Waiter>();
  waiter->fd = fd;
  held.handle_ = kNoHandle;  // the helper thread owns the file until it is done or abandoned
  try {
    std::thread([waiter] { wait_for_lock(waiter); }).detach();
  } catch (const std::system_error& error) {
    ::close(fd);
    return std::unexpected(error_of(error.code().value()));
  }
  std::unique_lock lock(waiter->mutex);
  if (!waiter->done_changed.wait_for(lock, wait, [&] { return waiter->done; })) {
    waiter->abandoned = true;
    return std::unexpected(error_of(EWOULDBLOCK));
  }
  if (waiter->code != 0) {
    ::close(fd);
    return std::unexpected(error_of(waiter->code));
  }
  return FileLock(fd);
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
