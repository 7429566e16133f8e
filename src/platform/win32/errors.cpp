/*
 * Turns Windows error numbers into the text and FileError values the platform layer reports.
 * error_text asks the system for English wording, then for wording in whatever language the system
 * picks, then falls back to a bare number, and trims the message's ending. file_error gives the
 * codes callers tell apart POSIX wording and sends every other code to error_text. last_file_error
 * must be called right after the failing call, before anything else changes GetLastError.
 */
#include "platform/win32/errors.hpp"

namespace vkt::platform::win32 {

std::string error_text(DWORD code) {
  wchar_t* text = nullptr;
  constexpr DWORD kFlags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD length =
      ::FormatMessageW(kFlags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                       reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // English messages may be missing on a system installed in another language; language 0 lets the
  // system choose one.
  if (length == 0) {
    length =
        ::FormatMessageW(kFlags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  }
  if (length == 0) return "Windows error " + std::to_string(code);
  std::wstring_view view(text, length);
  // Messages end with a full stop and a line break; the callers' sentences add their own.
  while (!view.empty() && (view.back() == L'\n' || view.back() == L'\r' || view.back() == L' ' ||
                           view.back() == L'.')) {
    view.remove_suffix(1);
  }
  std::string message = narrow(view);
  ::LocalFree(text);
  return message;
}

FileError file_error(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return {FileErrorKind::missing, "No such file or directory"};
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return {FileErrorKind::exists, "File exists"};
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return {FileErrorKind::denied, "Permission denied"};
    case ERROR_FILE_TOO_LARGE:
      return {FileErrorKind::too_large, "File too large"};
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return {FileErrorKind::other, "Invalid argument"};
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return {FileErrorKind::other, "No space left on device"};
    default:
      return {FileErrorKind::other, error_text(code)};
  }
}

FileError last_file_error() {
  return file_error(::GetLastError());
}

FileError folder_error() {
  return {FileErrorKind::folder, "Is a directory"};
}

bool holds_nul(const std::filesystem::path& path) noexcept {
  return path.native().find(L'\0') != std::wstring::npos;
}

}  // namespace vkt::platform::win32
