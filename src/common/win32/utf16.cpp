/*
 * Converts between UTF-8 and Windows' UTF-16 with the system code-page functions, each in two
 * passes: a first call with no buffer returns the length, then a second fills a string of exactly
 * that length.
 */
#include "common/win32/utf16.hpp"

#include <windows.h>

namespace vkt::win32 {

std::wstring wide(std::string_view utf8) {
  // Empty input returns at once, before any system call is made.
  if (utf8.empty()) return {};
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

}  // namespace vkt::win32
