// The one place where Windows' error numbers become FileErrors and English text, and where UTF-8
// meets the system's UTF-16. For the Windows implementations only; any thread.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "common/win32/utf16.hpp"
#include "platform/files.hpp"

namespace vkt::platform::win32 {

using vkt::win32::narrow;
using vkt::win32::wide;

// The system's English description of an error number, without its closing full stop.
std::string error_text(DWORD code);

// The FileError of an error number: its kind, and the words POSIX systems use for the kinds the
// callers tell apart ("No such file or directory", "Permission denied"...), so that a message
// reads the same on every system.
FileError file_error(DWORD code);

// file_error() of GetLastError() now.
FileError last_file_error();

// A folder stands where a file was wanted.
FileError folder_error();

// The system reads a path up to its first NUL: a longer path would name another file.
bool holds_nul(const std::filesystem::path& path) noexcept;

inline HANDLE handle_of(NativeHandle handle) {
  return reinterpret_cast<HANDLE>(handle);
}
inline NativeHandle native_of(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? kNoHandle : reinterpret_cast<NativeHandle>(handle);
}

}  // namespace vkt::platform::win32
