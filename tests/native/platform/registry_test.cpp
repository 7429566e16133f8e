// The installed copy's uninstall entry, as an update leaves it: Windows only, run under Wine in
// the build's own prefix (whose registry belongs to the tests).
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "platform/registry.hpp"

namespace vkt::test {
namespace {

const std::wstring kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                          std::wstring(L"" VKT_INSTALLER_ID) + L"_is1";

// A text value of the entry, or nothing when it is missing or not a text.
std::optional<std::wstring> entry_value(const wchar_t* name) {
  wchar_t buffer[256];
  DWORD size = sizeof buffer;
  DWORD type = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, kKey.c_str(), name, RRF_RT_ANY, &type, buffer, &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    return std::nullopt;
  }
  return std::wstring(buffer);
}

// The entry as the installer leaves it.
void install_entry(const wchar_t* version) {
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr),
            ERROR_SUCCESS);
  auto set = [key](const wchar_t* name, const std::wstring& value) {
    ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  };
  set(L"DisplayName", L"Velmoor Quenra");
  set(L"DisplayVersion", version);
  ::RegCloseKey(key);
}

class InstalledEntry : public ::testing::Test {
 protected:
  void SetUp() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, kKey.c_str()); }
  void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, kKey.c_str()); }
};

TEST_F(InstalledEntry, AnUpdateTellsTheEntryItsVersionAndKeepsTheRest) {
  install_entry(L"0.8.11");
  ASSERT_EQ(entry_value(L"DisplayVersion"), L"0.8.11");
  // Each update writes over the version the last one left; a pre-release keeps its suffix.
  for (const char* version : {"0.8.12", "0.9.0-rc.1"}) {
    SCOPED_TRACE(version);
    platform::set_installed_version(version);
    std::string written(version);
    EXPECT_EQ(entry_value(L"DisplayVersion"), std::wstring(written.begin(), written.end()));
    EXPECT_EQ(entry_value(L"DisplayName"), L"Velmoor Quenra");
  }
}

}  // namespace
}  // namespace vkt::test
