// An advisory lock that processes take on a companion file (such as "vkt.ini.lock") to take turns
// at a read-edit-replace of the file beside it. Only processes that take the same lock wait for
// each other; the file beside it is never locked, so its readers never wait. Any thread; one
// FileLock belongs to one thread at a time.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "platform/files.hpp"

namespace vkt::platform {

class FileLock {
 public:
  // Takes the lock on `path` (created empty when missing), waiting at most `wait` for another
  // holder to let go. Fails when the file can't be opened, and with "Resource temporarily
  // unavailable" when the wait runs out.
  static FileResult<FileLock> take(const std::filesystem::path& path,
                                   std::chrono::milliseconds wait);

  // Takes the lock on `path` (created empty when missing) only when no one holds it: nothing
  // when another holder has it. Never waits, and leaves no helper behind.
  static FileResult<std::optional<FileLock>> try_take(const std::filesystem::path& path);

  FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoHandle; }
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Lets go of the lock.
  ~FileLock();

 private:
  explicit FileLock(NativeHandle handle) : handle_(handle) {}
  NativeHandle handle_ = kNoHandle;
};

}  // namespace vkt::platform
