/*
 * Bridges a Windows test program and Linux tools under Wine. unix_path asks an export that only
 * Wine's kernel32 has for a file's Unix path. start_linux_shell starts /bin/sh through its Z: path
 * without keeping the process. run_linux builds on both: a shell script records the exit status in
 * a file, and the test polls for that file.
 */
#include "support/wine_linux.hpp"

#include <windows.h>

#include <stdexcept>
#include <thread>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace vkt::test {

namespace fs = std::filesystem;

std::string unix_path(const fs::path& path) {
  using Convert = char*(__cdecl*)(const wchar_t*);
  auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  // GetProcAddress finds this export only under Wine, so a null pointer means the program is not
  // running there.
  if (convert == nullptr) throw std::runtime_error("Linux programs run only under Wine");
  char* text = convert(path.c_str());
  if (text == nullptr) throw std::runtime_error("no Unix path for " + path.string());
  std::string unix_text = text;
  ::HeapFree(::GetProcessHeap(), 0, text);
  return unix_text;
}

void start_linux_shell(const std::string& script, const std::vector<std::string>& args) {
  // The "sh" after the script becomes $0, so the caller's arguments become $1 onward; the exec
  // line puts all three streams on /dev/null first.
  std::vector<std::string> all = {"Z:\\bin\\sh", "-c", "exec </dev/null >/dev/null 2>&1; " + script,
                                  "sh"};
  all.insert(all.end(), args.begin(), args.end());
  std::wstring line = command_line(all);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    throw std::runtime_error("can't start /bin/sh: error " + std::to_string(::GetLastError()));
  }
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
}

void run_linux(const std::string& program, const std::vector<std::string>& args,
               std::chrono::seconds patience) {
  // The folder and its status files are removed when this call returns, even when it throws on a
  // time-out.
  TempDir status;
  fs::path done = status / "done";
  std::vector<std::string> all = {unix_path(done), program};
  all.insert(all.end(), args.begin(), args.end());
  // $1 is the status path and is shifted off. The exit status goes to done.tmp and is then moved
  // onto done, so done never appears half written; an exit of 2 leaves "2\n".
  start_linux_shell(
      "done=\"$1\"; shift; \"$@\" 2>\"$done.err\"; echo $? >\"$done.tmp\"; "
      "mv \"$done.tmp\" \"$done\"",
      all);
  auto deadline = std::chrono::steady_clock::now() + patience;
  while (!fs::exists(done) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!fs::exists(done)) throw std::runtime_error(program + " did not end in time");
  // Any content other than "0\n" counts as failure.
  if (read_file(done) != "0\n") {
    throw std::runtime_error(program + " failed: " + read_file(status / "done.err"));
  }
}

}  // namespace vkt::test
