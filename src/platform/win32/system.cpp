/*
 * Converts between UTF-8 and UTF-16 in two calls each, the first to measure the result and the
 * second to fill it, and maps error numbers to FileErrors. Empty input returns at once, before any
 * measuring call.
 */
#include "platform/win32/system.hpp"

#include <string>

namespace vkt::platform::win32 {

std::wstring wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The size counts UTF-16 units, not characters: text outside the Basic Multilingual Plane takes
  // two units each.
  int size =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), size);
  return text;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  int size = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                   nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), text.data(), size,
                        nullptr, nullptr);
  return text;
}

FileError error_of(DWORD code) {
  return FileError{static_cast<int>(code), error_message(static_cast<int>(code))};
}

bool holds_nul(const std::filesystem::path& path) {
  return path.native().find(L'\0') != std::wstring::npos;
}

}  // namespace vkt::platform::win32
