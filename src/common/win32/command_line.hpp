// Windows programs get one command line, which their C runtime splits into arguments again; this
// quotes each argument so that the split gives it back unchanged. Pure: any thread.
#pragma once

#include <string>
#include <string_view>

namespace vkt::win32 {

// Adds `argument` to `line` (after a space unless the line is empty), quoted where it must be:
// backslashes are literal except before a double quote, where they and the quote are escaped.
void append_argument(std::wstring& line, std::wstring_view argument);

}  // namespace vkt::win32
