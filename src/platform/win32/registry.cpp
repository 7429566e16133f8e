#include "platform/registry.hpp"

#include <array>
#include <string>

#include "platform/process.hpp"
#include "platform/win32/errors.hpp"

namespace vkt::platform {

void set_installed_version(std::string_view version) {
  // The installer made the entry; `reg` changes one value of it. It runs without a console window,
  // and its outcome is not looked at.
  std::wstring key = L"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                     win32::wide(VKT_INSTALLER_ID) + L"_is1";
  std::wstring command = L"reg add \"" + key + L"\" /v DisplayVersion /t REG_SZ /d \"" +
                         win32::wide(version) + L"\" /f";
  wchar_t system[MAX_PATH];
  UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  std::wstring program = std::wstring(system, length) + L"\\reg.exe";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup,
                        &process)) {
    return;
  }
  ::CloseHandle(process.hThread);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  ::CloseHandle(process.hProcess);
}

}  // namespace vkt::platform
