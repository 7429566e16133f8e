// The one place where the system's error numbers become FileErrors and English text. For the
// POSIX implementations only; any thread.
#pragma once

#include <string>

#include "platform/files.hpp"

namespace vkt::platform::posix {

// The system's description of an error number ("Permission denied").
std::string error_text(int code);

// The FileError of an error number: its kind and its description.
FileError file_error(int code);

// file_error() of errno now.
FileError last_file_error();

// The system reads a path up to its first NUL: a longer path would name another file.
bool holds_nul(const std::filesystem::path& path) noexcept;

}  // namespace vkt::platform::posix
