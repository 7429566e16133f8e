// UTF-8 text to the UTF-16 Windows speaks and back, for the Windows implementations only. Pure
// functions: any thread.
#pragma once

#include <string>
#include <string_view>

namespace vkt::win32 {

std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace vkt::win32
