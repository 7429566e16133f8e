#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <io.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/win32/system.hpp"

namespace vkt::platform {

using win32::error_of;

namespace {

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// The whole file, however long, is the locked range.
bool lock(int fd, DWORD flags) {
  OVERLAPPED from_start{};
  return ::LockFileEx(handle_of(fd), LOCKFILE_EXCLUSIVE_LOCK | flags, 0, MAXDWORD, MAXDWORD,
                      &from_start) != 0;
}

// A blocking LockFileEx() handed to a helper thread, so that the caller can stop waiting. The
// system wakes a blocked waiter as soon as the holder lets go; polling would let a holder that
// saves again at once keep the lock for as long as it likes.
struct Waiter {
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;       // guarded by mutex
  bool abandoned = false;  // guarded by mutex
  DWORD code = 0;          // guarded by mutex; the LockFileEx() error, 0 when locked
  int fd = -1;
};

void wait_for_lock(const std::shared_ptr<Waiter>& waiter) {
  DWORD code = lock(waiter->fd, 0) ? 0 : ::GetLastError();
  std::lock_guard held(waiter->mutex);
  if (waiter->abandoned) {
    // The caller went on without the lock: closing the file lets go of it at once.
    ::_close(waiter->fd);
    return;
  }
  waiter->done = true;
  waiter->code = code;
  waiter->done_changed.notify_all();
}

}  // namespace

FileResult<FileLock> FileLock::take(const std::filesystem::path& path,
                                    std::chrono::milliseconds wait) {
  if (win32::holds_nul(path)) return std::unexpected(error_of(ERROR_INVALID_NAME));
  // Every sharing allowed: the lock is the byte-range lock, never the opening itself.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(win32::last_error());
  int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(file);
    return std::unexpected(error_of(ERROR_TOO_MANY_OPEN_FILES));
  }
  FileLock held(fd);
  if (lock(fd, LOCKFILE_FAIL_IMMEDIATELY)) return held;
  if (::GetLastError() != ERROR_LOCK_VIOLATION && ::GetLastError() != ERROR_IO_PENDING) {
    return std::unexpected(win32::last_error());
  }

  auto waiter = std::make_shared<Waiter>();
  waiter->fd = fd;
  held.fd_ = -1;  // the helper thread owns the file until it is done or abandoned
  try {
    std::thread([waiter] { wait_for_lock(waiter); }).detach();
  } catch (const std::system_error&) {
    ::_close(fd);
    return std::unexpected(error_of(ERROR_NOT_ENOUGH_MEMORY));
  }
  std::unique_lock guard(waiter->mutex);
  if (!waiter->done_changed.wait_for(guard, wait, [&] { return waiter->done; })) {
    waiter->abandoned = true;
    return std::unexpected(error_of(WAIT_TIMEOUT));
  }
  if (waiter->code != 0) {
    ::_close(fd);
    return std::unexpected(error_of(waiter->code));
  }
  return FileLock(fd);
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::_close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  // Closing the only handle of the open file lets go of its lock.
  if (fd_ >= 0) ::_close(fd_);
}

}  // namespace vkt::platform
