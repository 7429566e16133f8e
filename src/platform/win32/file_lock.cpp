#include "platform/file_lock.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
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

// How often a waiting save asks again. Asking (rather than a blocking LockFileEx() on a helper
// thread that a caller who stopped waiting would leave behind) keeps a wait to this thread and its
// one handle, both free again when the wait ends, however it ends.
constexpr auto kPoll = std::chrono::milliseconds(5);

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
  FileLock held(file);  // closed on every way out but success
  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (lock(file, LOCKFILE_FAIL_IMMEDIATELY)) return held;
    DWORD code = ::GetLastError();
    if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) {
      return std::unexpected(win32::file_error(code));
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      return std::unexpected(FileError{FileErrorKind::other, "Resource temporarily unavailable"});
    }
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kPoll, deadline - now));
  }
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
