// Setting and clearing this process's environment variables in tests, the same on every system
// (Windows keeps an empty value; its C runtime's putenv would clear the variable instead).
#pragma once

#include <string>

namespace vkt::test {

void set_env(const char* name, const std::string& value);
void unset_env(const char* name);

}  // namespace vkt::test
