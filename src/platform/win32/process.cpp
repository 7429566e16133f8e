#include "platform/process.hpp"

#include <cwctype>
#include <optional>
#include <vector>

#include "common/win32/command_line.hpp"
#include "platform/win32/errors.hpp"

namespace vkt::platform {

namespace {

std::string last_error_text() {
  return win32::error_text(::GetLastError());
}

bool same_name(std::wstring_view a, std::wstring_view b) {
  // Windows compares variable names without regard to case.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  }
  return true;
}

// This process's environment with `set_env` replacing or adding variables, as the block that
// CreateProcessW takes: "NAME=value" strings, each ended by a NUL, and one more NUL at the end.
std::wstring environment_block(std::span<const EnvVar> set_env) {
  std::vector<std::wstring> added;
  for (const EnvVar& var : set_env)
    added.push_back(win32::wide(var.name));
  std::wstring block;
  wchar_t* current = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = current; entry != nullptr && *entry != L'\0';
       entry += std::wcslen(entry) + 1) {
    std::wstring_view text(entry);
    // Entries such as "=C:=C:\\games" name a drive's working folder: their name starts after
    // the first character.
    std::wstring_view name = text.substr(0, text.find(L'=', 1));
    bool replaced = false;
    for (const std::wstring& other : added)
      replaced = replaced || same_name(other, name);
    if (!replaced) {
      block += text;
      block += L'\0';
    }
  }
  if (current != nullptr) ::FreeEnvironmentStringsW(current);
  for (std::size_t i = 0; i < set_env.size(); ++i) {
    block += added[i] + L"=" + win32::wide(set_env[i].value);
    block += L'\0';
  }
  block += L'\0';
  return block;
}

HANDLE handle_of(std::uintptr_t value) {
  return reinterpret_cast<HANDLE>(value);
}

// Standard streams for a quiet child: the null device for input and output, our own standard
// error, each an inheritable handle that the child alone is given (the handle list keeps every
// other inheritable handle of ours out of it).
class QuietStreams {
 public:
  QuietStreams() {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
    in_ = ::CreateFileW(L"NUL", GENERIC_READ, kShare, &inheritable, OPEN_EXISTING, 0, nullptr);
    out_ = ::CreateFileW(L"NUL", GENERIC_WRITE, kShare, &inheritable, OPEN_EXISTING, 0, nullptr);
    HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (err != nullptr && err != INVALID_HANDLE_VALUE &&
        !::DuplicateHandle(::GetCurrentProcess(), err, ::GetCurrentProcess(), &err_, 0, TRUE,
                           DUPLICATE_SAME_ACCESS)) {
      err_ = nullptr;
    }
  }
  ~QuietStreams() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
    for (HANDLE handle : {in_, out_, err_}) {
      if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
  }
  QuietStreams(const QuietStreams&) = delete;
  QuietStreams& operator=(const QuietStreams&) = delete;

  // Fills `startup` with the streams and the handle list; false with the system's error set.
  bool apply(STARTUPINFOEXW& startup) {
    if (in_ == INVALID_HANDLE_VALUE || out_ == INVALID_HANDLE_VALUE) return false;
    handles_ = {in_, out_};
    if (err_ != nullptr) handles_.push_back(err_);
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return false;
    list_ = list;
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return false;
    }
    startup.lpAttributeList = list_;
    startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = in_;
    startup.StartupInfo.hStdOutput = out_;
    startup.StartupInfo.hStdError = err_;
    return true;
  }

 private:
  HANDLE in_ = INVALID_HANDLE_VALUE;
  HANDLE out_ = INVALID_HANDLE_VALUE;
  HANDLE err_ = nullptr;
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    if (handle_ != 0) ::CloseHandle(handle_of(handle_));
    pid_ = other.pid_;
    handle_ = other.handle_;
    code_ = other.code_;
    other.pid_ = -1;
    other.handle_ = 0;
  }
  return *this;
}

Child::~Child() {
  // Closing the handle leaves the process running.
  if (handle_ != 0) ::CloseHandle(handle_of(handle_));
}

std::expected<std::optional<int>, std::string> Child::poll() {
  if (code_) return code_;
  if (handle_ == 0) return std::unexpected("no process");
  DWORD waited = ::WaitForSingleObject(handle_of(handle_), 0);
  if (waited == WAIT_TIMEOUT) return std::optional<int>{};
  if (waited != WAIT_OBJECT_0) return std::unexpected(last_error_text());
  DWORD code = 0;
  if (!::GetExitCodeProcess(handle_of(handle_), &code)) return std::unexpected(last_error_text());
  code_ = static_cast<int>(code);
  return code_;
}

std::expected<void, std::string> Child::terminate() {
  if (code_ || handle_ == 0) return {};
  if (::TerminateProcess(handle_of(handle_), 1)) return {};
  DWORD error = ::GetLastError();
  // A process that has ended refuses termination with "access denied".
  DWORD code = 0;
  if (::GetExitCodeProcess(handle_of(handle_), &code) && code != STILL_ACTIVE) return {};
  return std::unexpected(win32::error_text(error));
}

std::expected<Child, std::string> spawn(const std::filesystem::path& program,
                                        std::span<const std::string> args,
                                        const std::filesystem::path& cwd,
                                        std::span<const EnvVar> set_env, Streams streams) {
  // A relative program is found from our own working folder, not from the child's.
  std::error_code ec;
  std::filesystem::path absolute =
      program.is_absolute() ? program : std::filesystem::absolute(program, ec);
  const std::wstring& program_text = ec ? program.native() : absolute.native();
  if (win32::holds_nul(program) || win32::holds_nul(cwd)) {
    return std::unexpected(win32::error_text(ERROR_INVALID_NAME));
  }
  std::wstring line;
  vkt::win32::append_argument(line, program_text);
  for (const std::string& arg : args)
    vkt::win32::append_argument(line, win32::wide(arg));
  std::wstring environment = environment_block(set_env);

  // Handles are not inherited, except a quiet child's three streams.
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  BOOL inherit = FALSE;
  std::optional<QuietStreams> quiet;
  if (streams == Streams::quiet) {
    quiet.emplace();
    if (!quiet->apply(startup)) return std::unexpected(last_error_text());
    flags |= EXTENDED_STARTUPINFO_PRESENT;
    inherit = TRUE;
  }
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program_text.c_str(), line.data(), nullptr, nullptr, inherit, flags,
                        environment.data(), cwd.empty() ? nullptr : cwd.c_str(),
                        &startup.StartupInfo, &process)) {
    return std::unexpected(last_error_text());
  }
  ::CloseHandle(process.hThread);
  return Child(static_cast<int>(process.dwProcessId),
               reinterpret_cast<std::uintptr_t>(process.hProcess));
}

std::uint32_t current_pid() noexcept {
  return ::GetCurrentProcessId();
}

std::optional<std::filesystem::path> executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD size = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (size == 0) return std::nullopt;
    if (size < path.size()) {
      path.resize(size);
      return std::filesystem::path(path);
    }
    path.resize(2 * path.size());
  }
}

}  // namespace vkt::platform
