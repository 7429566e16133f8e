#include "platform/files.hpp"

#include <cstdint>

#include "platform/file_steps.hpp"
#include "platform/win32/errors.hpp"

namespace vkt::platform {

using win32::file_error;
using win32::handle_of;
using win32::holds_nul;
using win32::last_file_error;

namespace {

// Others may read, write, rename and delete a file while it is open here, as on POSIX.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool is_folder(const std::filesystem::path& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

FileResult<void> write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD piece = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
    DWORD wrote = 0;
    if (!::WriteFile(file, bytes.data(), piece, &wrote, nullptr)) {
      return std::unexpected(last_file_error());
    }
    bytes.remove_prefix(wrote);
  }
  return {};
}

FileResult<HANDLE> open_for_writing(const std::filesystem::path& path, DWORD disposition) {
  if (holds_nul(path)) return std::unexpected(file_error(ERROR_INVALID_NAME));
  if (is_folder(path)) return std::unexpected(win32::folder_error());
  // A symbolic link (a reparse point) in the file's place is refused, never followed.
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return std::unexpected(FileError{FileErrorKind::other, "Too many levels of symbolic links"});
  }
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(last_file_error());
  return file;
}

}  // namespace

FileResult<std::string> read_file(const std::filesystem::path& path, std::size_t limit) {
  if (holds_nul(path)) return std::unexpected(file_error(ERROR_INVALID_NAME));
  if (is_folder(path)) return std::unexpected(win32::folder_error());
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(last_file_error());
  auto fail = [file](FileError error) {
    ::CloseHandle(file);
    return std::unexpected(std::move(error));
  };
  std::string bytes;
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(file, &size) && size.QuadPart > 0) {
    if (static_cast<std::uint64_t>(size.QuadPart) > limit) {
      return fail(file_error(ERROR_FILE_TOO_LARGE));
    }
    bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  }
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      if (::GetLastError() == ERROR_BROKEN_PIPE) break;
      return fail(last_file_error());
    }
    if (got == 0) break;
    if (got > limit - bytes.size()) return fail(file_error(ERROR_FILE_TOO_LARGE));
    bytes.append(buffer, got);
  }
  ::CloseHandle(file);
  return bytes;
}

FileResult<void> append_file(const std::filesystem::path& path, std::string_view bytes) {
  if (holds_nul(path)) return std::unexpected(file_error(ERROR_INVALID_NAME));
  if (is_folder(path)) return std::unexpected(win32::folder_error());
  // FILE_APPEND_DATA alone: every write lands at the end, whoever else appends.
  HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, kShareAll, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(last_file_error());
  auto written = write_all(file, bytes);
  ::CloseHandle(file);
  return written;
}

FileResult<FileWriter> FileWriter::create(const std::filesystem::path& path, bool) {
  // Windows marks no file executable: a program is one by its name.
  auto file = open_for_writing(path, CREATE_ALWAYS);
  if (!file) return std::unexpected(file.error());
  return FileWriter(win32::native_of(*file));
}

FileResult<FileWriter> FileWriter::create_new(const std::filesystem::path& path) {
  auto file = open_for_writing(path, CREATE_NEW);
  if (!file) return std::unexpected(file.error());
  return FileWriter(win32::native_of(*file));
}

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNoHandle) ::CloseHandle(handle_of(handle_));
    handle_ = other.handle_;
    other.handle_ = kNoHandle;
  }
  return *this;
}

FileWriter::~FileWriter() {
  if (handle_ != kNoHandle) ::CloseHandle(handle_of(handle_));
}

// Windows files carry no permission bits: the new file takes its folder's access rules, as the
// file it replaces did.
FileResult<void> FileWriter::copy_permissions_from(const std::filesystem::path&) {
  return {};
}

FileResult<void> FileWriter::make_executable() {
  return {};
}

FileResult<void> FileWriter::write(std::string_view bytes) {
  return write_all(handle_of(handle_), bytes);
}

FileResult<void> FileWriter::flush_to_disk() {
  if (!::FlushFileBuffers(handle_of(handle_))) return std::unexpected(last_file_error());
  return {};
}

FileResult<void> FileWriter::close() {
  if (handle_ == kNoHandle) return {};
  HANDLE file = handle_of(handle_);
  handle_ = kNoHandle;
  if (!::CloseHandle(file)) return std::unexpected(last_file_error());
  return {};
}

bool is_executable(const std::filesystem::path&) {
  return false;
}

namespace steps {

FileResult<void> rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (holds_nul(from) || holds_nul(to)) return std::unexpected(file_error(ERROR_INVALID_NAME));
  // Write-through: the rename is on the disk when the call returns, which is what flushing the
  // folder does on POSIX.
  if (!::MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD code = ::GetLastError();
    // Windows refuses a rename over a folder as access denied, which would be retried as if the
    // game held a file there.
    if (code == ERROR_ACCESS_DENIED && is_folder(to)) return std::unexpected(win32::folder_error());
    return std::unexpected(file_error(code));
  }
  return {};
}

void remove_quietly(const std::filesystem::path& path) noexcept {
  if (holds_nul(path)) return;
  ::DeleteFileW(path.c_str());  // a folder is never removed: DeleteFileW refuses one
}

}  // namespace steps

// Windows keeps no separate list of a folder's names to flush: rename_over writes through.
FileResult<void> flush_folder(const std::filesystem::path&) {
  return {};
}

}  // namespace vkt::platform
