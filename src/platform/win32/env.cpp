#include "platform/env.hpp"

#include "platform/win32/errors.hpp"

namespace vkt::platform {

std::optional<std::string> get_env(const char* name) {
  std::wstring wide_name = win32::wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                           static_cast<DWORD>(value.size()));
    // Zero is both "not set" and "set to the empty text"; only the error tells them apart.
    if (size == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (size < value.size()) {
      value.resize(size);
      return win32::narrow(value);
    }
    value.resize(size);
  }
}

}  // namespace vkt::platform
