#include "platform/files.hpp"

#include <fcntl.h>
#include <io.h>

#include <cstdint>

#include "platform/win32/system.hpp"

// The interface's whole-number file handles are the C runtime's, each owning a system HANDLE
// (_open_osfhandle), so that closing one closes the other.
namespace vkt::platform {

using win32::error_of;
using win32::holds_nul;
using win32::last_error;

namespace {

// A folder opened as a file; newer SDKs name it ERROR_DIRECTORY_NOT_SUPPORTED.
constexpr DWORD kIsAFolder = 336;

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

bool is_folder(const std::filesystem::path& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

std::string error_message(int code) {
  wchar_t* text = nullptr;
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0) {
    length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  }
  if (length == 0) return "Windows error " + std::to_string(code);
  std::wstring_view view(text, length);
  // Messages end with a full stop and a line break; the callers' sentences add their own.
  while (!view.empty() && (view.back() == L'\n' || view.back() == L'\r' || view.back() == L' ' ||
                           view.back() == L'.')) {
    view.remove_suffix(1);
  }
  std::string message = win32::narrow(view);
  ::LocalFree(text);
  return message;
}

bool is_missing(const FileError& error) noexcept {
  return error.code == ERROR_FILE_NOT_FOUND || error.code == ERROR_PATH_NOT_FOUND;
}
bool is_existing(const FileError& error) noexcept {
  return error.code == ERROR_FILE_EXISTS || error.code == ERROR_ALREADY_EXISTS;
}
bool is_permission_denied(const FileError& error) noexcept {
  return error.code == ERROR_ACCESS_DENIED || error.code == ERROR_SHARING_VIOLATION ||
         error.code == ERROR_LOCK_VIOLATION;
}

FileResult<std::string> read_whole_file(const std::filesystem::path& path, std::size_t limit) {
  if (holds_nul(path)) return std::unexpected(error_of(ERROR_INVALID_NAME));
  if (is_folder(path)) return std::unexpected(error_of(kIsAFolder));
  // Others may read, write, rename and delete the file meanwhile, as on POSIX.
  win32::Handle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) return std::unexpected(last_error());
  std::string bytes;
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) {
    if (static_cast<std::uint64_t>(size.QuadPart) > limit) {
      return std::unexpected(error_of(ERROR_FILE_TOO_LARGE));
    }
    bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  }
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
      if (::GetLastError() == ERROR_BROKEN_PIPE) break;
      return std::unexpected(last_error());
    }
    if (got == 0) break;
    if (got > limit - bytes.size()) return std::unexpected(error_of(ERROR_FILE_TOO_LARGE));
    bytes.append(buffer, got);
  }
  return bytes;
}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::_close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

NewFile::~NewFile() {
  if (fd_ >= 0) ::_close(fd_);
}

// Windows files carry no permission bits: the new file takes its folder's access rules, as the
// file it replaces did.
FileResult<void> NewFile::keep_permissions_of(const std::filesystem::path&) {
  return {};
}

FileResult<void> NewFile::write_sync_close(std::string_view bytes) {
  HANDLE file = handle_of(fd_);
  while (!bytes.empty()) {
    DWORD piece = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
    DWORD wrote = 0;
    if (!::WriteFile(file, bytes.data(), piece, &wrote, nullptr)) {
      return std::unexpected(last_error());
    }
    bytes.remove_prefix(wrote);
  }
  if (!::FlushFileBuffers(file)) return std::unexpected(last_error());
  int fd = fd_;
  fd_ = -1;
  ::_close(fd);
  return {};
}

FileResult<NewFile> create_new(const std::filesystem::path& path) {
  if (holds_nul(path)) return std::unexpected(error_of(ERROR_INVALID_NAME));
  // Write-through: the bytes are on the disk when each write returns, not only after the flush.
  HANDLE file =
      ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(file);
    ::DeleteFileW(path.c_str());
    return std::unexpected(error_of(ERROR_TOO_MANY_OPEN_FILES));
  }
  return NewFile(fd);
}

FileResult<void> rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (holds_nul(from) || holds_nul(to)) return std::unexpected(error_of(ERROR_INVALID_NAME));
  // Write-through: the rename is on the disk when the call returns, which is what flushing the
  // folder does on POSIX.
  if (!::MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return std::unexpected(last_error());
  }
  return {};
}

// Windows has no flush of a folder's names: rename_over writes through instead.
FileResult<void> flush_folder(const std::filesystem::path&) {
  return {};
}

void remove_quietly(const std::filesystem::path& path) noexcept {
  if (holds_nul(path)) return;
  ::DeleteFileW(path.c_str());
}

}  // namespace vkt::platform
