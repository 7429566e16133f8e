/*
 * Sets and clears this process's environment variables: Windows goes through the wide API after
 * converting the UTF-8 name and value, other systems through setenv, which overwrites any existing
 * value, and unsetenv.
 */
#include "support/env.hpp"

#ifdef _WIN32
#include <windows.h>

#include "common/path_text.hpp"
#else
#include <stdlib.h>
#endif

namespace vkt::test {

#ifdef _WIN32
namespace {
std::wstring wide(const std::string& text) {
  return vkt::path_from_utf8(text).native();
}
}  // namespace

void set_env(const char* name, const std::string& value) {
  ::SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str());
}
// A null value deletes the variable instead of leaving it empty.
void unset_env(const char* name) {
  ::SetEnvironmentVariableW(wide(name).c_str(), nullptr);
}
#else
void set_env(const char* name, const std::string& value) {
  ::setenv(name, value.c_str(), 1);
}
void unset_env(const char* name) {
  ::unsetenv(name);
}
#endif

}  // namespace vkt::test
