#include "platform/file_lock.hpp"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/win32/errors.hpp"

namespace vkt::platform {

using win32::handle_of;

namespace {

// The whole file, however long, is the locked range.
bool lock(NativeHandle file, DWORD flags) {
  OVERLAPPED from_start{};
  return ::LockFileEx(handle_of(file), LOCKFILE_EXCLUSIVE_LOCK | flags, 0, MAXDWORD, MAXDWORD,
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
  NativeHandle file = kNoHandle;
};

void wait_for_lock(const std::shared_ptr<Waiter>& waiter) {
  DWORD code = lock(waiter->file, 0) ? 0 : ::GetLastError();
  std::lock_guard held(waiter->mutex);
  if (waiter->abandoned) {
    // The caller went on without the lock: closing the file lets go of it at once.
    ::CloseHandle(handle_of(waiter->file));
    return;
  }
  waiter->done = true;
  waiter->code = code;
  waiter->done_changed.notify_all();
}

}  // namespace

FileResult<FileLock> FileLock::take(const std::filesystem::path& path,
                                    std::chrono::milliseconds wait) {
  if (win32::holds_nul(path)) return std::unexpected(win32::file_error(ERROR_INVALID_NAME));
  // Every sharing allowed: the lock is the byte-range lock, never the opening itself.
  HANDLE opened = ::CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return std::unexpected(win32::last_file_error());
  NativeHandle file = win32::native_of(opened);
  FileLock held(file);
  if (lock(file, LOCKFILE_FAIL_IMMEDIATELY)) return held;
  if (::GetLastError() != ERROR_LOCK_VIOLATION && ::GetLastError() != ERROR_IO_PENDING) {
    return std::unexpected(win32::last_file_error());
  }

  auto waiter = std::make_shared<Waiter>();
  waiter->file = file;
  held.handle_ = kNoHandle;  // the helper thread owns the file until it is done or abandoned
  try {
    std::thread([waiter] { wait_for_lock(waiter); }).detach();
  } catch (const std::system_error&) {
    ::CloseHandle(opened);
    return std::unexpected(win32::file_error(ERROR_NOT_ENOUGH_MEMORY));
  }
  std::unique_lock guard(waiter->mutex);
  if (!waiter->done_changed.wait_for(guard, wait, [&] { return waiter->done; })) {
    waiter->abandoned = true;
    return std::unexpected(FileError{FileErrorKind::other, "Resource temporarily unavailable"});
  }
  if (waiter->code != 0) {
    ::CloseHandle(opened);
    return std::unexpected(win32::file_error(waiter->code));
  }
  return FileLock(file);
}

FileResult<std::optional<FileLock>> FileLock::try_take(const std::filesystem::path& path) {
  if (win32::holds_nul(path)) return std::unexpected(win32::file_error(ERROR_INVALID_NAME));
  HANDLE opened = ::CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return std::unexpected(win32::last_file_error());
  FileLock held(win32::native_of(opened));
  if (lock(held.handle_, LOCKFILE_FAIL_IMMEDIATELY))
    return std::optional<FileLock>(std::move(held));
  if (::GetLastError() == ERROR_LOCK_VIOLATION || ::GetLastError() == ERROR_IO_PENDING) {
    return std::optional<FileLock>();
  }
  return std::unexpected(win32::last_file_error());
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNoHandle) ::CloseHandle(handle_of(handle_));
    handle_ = other.handle_;
    other.handle_ = kNoHandle;
  }
  return *this;
}

FileLock::~FileLock() {
  // Closing the only handle of the open file lets go of its lock.
  if (handle_ != kNoHandle) ::CloseHandle(handle_of(handle_));
}

}  // namespace vkt::platform
