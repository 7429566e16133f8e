// The Windows side of child_process.hpp: the same interface over CreateProcessW, with the pipe
// ends as C runtime descriptors (binary mode) so that callers read and write them alike.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "common/win32/command_line.hpp"
#include "common/win32/utf16.hpp"
#include "support/child_process.hpp"

namespace vkt::test {

namespace {

using win32::append_argument;
using win32::narrow;
using win32::wide;

// Windows compares variable names without regard to case.
bool starts_with_name(std::string_view text, std::string_view prefix) {
  // A prefix longer than the text can never match.
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // Folds case byte by byte, so the prefix "appdata=" also drops "APPDATA=...".
    if (std::towupper(static_cast<unsigned char>(text[i])) !=
        std::towupper(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

void close_fd(int& fd) {
  // _close on a descriptor from _open_osfhandle also closes the pipe handle beneath it.
  if (fd >= 0) ::_close(fd);
  fd = -1;
}

void close_handle(HANDLE& handle) {
  // Treats both null and INVALID_HANDLE_VALUE as no handle, because the Windows calls return
  // either one.
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  handle = nullptr;
}

std::string read_to_end(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    int n = ::_read(fd, buffer, sizeof buffer);
    // _read returns 0 at the end of the pipe and -1 on an error; both end the text.
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// A child's inheritable pipe ends live only while it is made, one child at a time, so that no
// other child started here keeps an end open (and its reader waiting for ever).
std::mutex& start_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::vector<std::string> environment(const std::vector<std::string_view>& dropped,
                                     const EnvChanges& changes) {
  std::vector<std::string> env;
  // The block holds NUL-ended "NAME=value" strings, and an empty string ends it; each entry is
  // read as UTF-8.
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = block; entry != nullptr && *entry != L'\0';
       entry += std::wcslen(entry) + 1) {
    std::string text = narrow(entry);
    bool drop = false;
    for (std::string_view prefix : dropped)
      drop = drop || starts_with_name(text, prefix);
    if (!drop) env.push_back(std::move(text));
  }
  // Freed only after every entry has been copied into env.
  if (block != nullptr) ::FreeEnvironmentStringsW(block);
  for (const auto& [name, value] : changes) {
    // As on POSIX, but names compare without case, so a change to "Path" replaces "PATH".
    std::erase_if(env, [&](const std::string& e) { return starts_with_name(e, name + "="); });
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

ChildProcess::ChildProcess(ChildOptions options) {
  if (options.args.empty()) throw std::runtime_error("no program to start");
  // Held until CreateProcessW has run and the child's ends are closed. It is created with
  // bInheritHandles TRUE, so a child started at the same time on another thread would otherwise
  // inherit these ends and keep a pipe open.
  std::lock_guard lock(start_mutex());
  // The child's ends, closed here once it has started.
  HANDLE child_in = nullptr, child_out = nullptr, child_err = nullptr;
  HANDLE mine[3] = {nullptr, nullptr, nullptr};
  // Closes everything made so far; the helpers call it before throwing.
  auto cleanup = [&] {
    close_handle(child_in), close_handle(child_out), close_handle(child_err);
    for (HANDLE& h : mine)
      close_handle(h);
  };
  // Every handle made with these attributes can be inherited; make_pipe then removes that flag
  // from this process's own end.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  auto make_pipe = [&](HANDLE& ours, HANDLE& theirs, bool child_reads) {
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) {
      cleanup();
      throw std::runtime_error("pipe failed");
    }
    // When the child reads, this process keeps the write end.
    ours = child_reads ? write_end : read_end;
    theirs = child_reads ? read_end : write_end;
    ::SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
  };
  auto null_device = [&](DWORD access) {
    HANDLE h = ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      cleanup();
      throw std::runtime_error("can't open NUL");
    }
    return h;
  };
  auto own_handle = [&](DWORD which) {
    // The handle of this process, made inheritable in a copy.
    HANDLE h = nullptr;
    HANDLE source = ::GetStdHandle(which);
    // Without a standard handle (a process with no console, for one), the child gets null for that
    // stream.
    if (source == nullptr || source == INVALID_HANDLE_VALUE) return HANDLE{nullptr};
    ::DuplicateHandle(::GetCurrentProcess(), source, ::GetCurrentProcess(), &h, 0, TRUE,
                      DUPLICATE_SAME_ACCESS);
    return h;
  };

  switch (options.in) {
    case Stream::pipe:
      make_pipe(mine[0], child_in, true);
      break;
    case Stream::null:
      child_in = null_device(GENERIC_READ);
      break;
    // Stream::inherit lands here, and so does to_stderr, which only applies to output.
    default:
      child_in = own_handle(STD_INPUT_HANDLE);
      break;
  }
  // Standard error is set up before output so that to_stderr can copy child_err.
  switch (options.err) {
    case Stream::pipe:
      make_pipe(mine[2], child_err, false);
      break;
    case Stream::null:
      child_err = null_device(GENERIC_WRITE);
      break;
    default:
      child_err = own_handle(STD_ERROR_HANDLE);
      break;
  }
  switch (options.out) {
    case Stream::pipe:
      make_pipe(mine[1], child_out, false);
      break;
    case Stream::null:
      child_out = null_device(GENERIC_WRITE);
      break;
    // A second inheritable handle to the same target as standard error, closed on its own with the
    // others.
    case Stream::to_stderr:
      ::DuplicateHandle(::GetCurrentProcess(), child_err, ::GetCurrentProcess(), &child_out, 0,
                        TRUE, DUPLICATE_SAME_ACCESS);
      break;
    default:
      child_out = own_handle(STD_OUTPUT_HANDLE);
      break;
  }

  // Quotes each argument so that the child's C runtime splits the line back into options.args.
  std::wstring line = command_line(options.args);
  std::wstring env_block;
  if (options.env) {
    for (const std::string& entry : *options.env) {
      env_block += wide(entry);
      env_block += L'\0';
    }
    // A second NUL ends the block, and CREATE_UNICODE_ENVIRONMENT below says it is UTF-16.
    env_block += L'\0';
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Without this flag CreateProcessW ignores the hStd fields.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_in;
  startup.hStdOutput = child_out;
  startup.hStdError = child_err;
  PROCESS_INFORMATION process{};
  // No application name: the first argument is looked up as the system does (PATH, ".exe").
  BOOL made =
      ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                       options.env ? env_block.data() : nullptr, nullptr, &startup, &process);
  // Read at once, before the CloseHandle calls below can change it.
  DWORD error = ::GetLastError();
  // Closed in every case; this process keeping a child's write end would stop read_to_end from
  // ever reaching the end.
  close_handle(child_in), close_handle(child_out), close_handle(child_err);
  if (!made) {
    for (HANDLE& h : mine)
      close_handle(h);
    throw std::runtime_error("can't start " + options.args.front() + ": error " +
                             std::to_string(error));
  }
  ::CloseHandle(process.hThread);
  // The process handle serves wait, wait_for, signal and the destructor; the thread handle is not
  // needed.
  handle_ = process.hProcess;
  pid_ = static_cast<int>(process.dwProcessId);
  // mine is ordered as in, out, err, the same as fds; _open_osfhandle hands each handle to its
  // descriptor, and _O_BINARY keeps CR LF bytes untranslated.
  int* fds[3] = {&in_, &out_, &err_};
  for (int i = 0; i < 3; ++i) {
    if (mine[i] == nullptr) continue;
    *fds[i] = ::_open_osfhandle(reinterpret_cast<intptr_t>(mine[i]), _O_BINARY);
  }
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      in_(std::exchange(other.in_, -1)),
      out_(std::exchange(other.out_, -1)),
      err_(std::exchange(other.err_, -1)),
      exit_code_(other.exit_code_),
      handle_(std::exchange(other.handle_, nullptr)) {}

ChildProcess::~ChildProcess() {
  close_fd(in_);
  // A child not yet waited for is ended with exit code 1 and waited for, so it never outlives the
  // object.
  if (handle_ != nullptr && !exit_code_) {
    ::TerminateProcess(handle_, 1);
    wait();
  }
  close_fd(out_), close_fd(err_);
  close_handle(handle_);
}

void ChildProcess::close_in() {
  close_fd(in_);
}

bool ChildProcess::write_in(std::string_view bytes) {
  while (!bytes.empty()) {
    int n = ::_write(in_, bytes.data(),
                     static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 20)));
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string ChildProcess::read_out() {
  return read_to_end(out_);
}

std::string ChildProcess::read_err() {
  return read_to_end(err_);
}

// The number is ignored: any signal ends the child with code 1.
void ChildProcess::signal(int) {
  if (handle_ != nullptr && !exit_code_) ::TerminateProcess(handle_, 1);
}

int ChildProcess::wait() {
  if (exit_code_) return *exit_code_;
  if (handle_ == nullptr) return -1;  // moved from
  ::WaitForSingleObject(handle_, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(handle_, &code);
  // The code is the process's own exit code; there is no 128 + signal mapping here.
  exit_code_ = static_cast<int>(code);
  return *exit_code_;
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
  if (exit_code_ || handle_ == nullptr) return wait();
  // A timeout or a failed wait both give nothing.
  if (::WaitForSingleObject(handle_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
    return std::nullopt;
  return wait();
}

std::wstring command_line(const std::vector<std::string>& args) {
  std::wstring line;
  for (const std::string& arg : args)
    append_argument(line, wide(arg));
  return line;
}

ProcessResult run(const std::filesystem::path& program, const std::vector<std::string>& args) {
  // u8string keeps a non-ASCII path in UTF-8, the encoding the other arguments are converted from.
  std::u8string name = program.u8string();
  ChildOptions options{.args = {std::string(name.begin(), name.end())},
                       .in = Stream::null,
                       .out = Stream::pipe,
                       .err = Stream::pipe};
  options.args.insert(options.args.end(), args.begin(), args.end());
  ChildProcess child(std::move(options));
  // Both pipes at once, so that a child filling one while the other is read never stalls.
  ProcessResult result;
  int err = child.take_err();
  // Standard error is read on its own thread while this one reads standard output, so a child
  // blocked on either full pipe is always drained.
  std::thread err_reader([&result, err] {
    result.err = read_to_end(err);
    ::_close(err);
  });
  int out = child.take_out();
  result.out = read_to_end(out);
  ::_close(out);
  // Joined before the result is returned, since the thread writes result.err by reference.
  err_reader.join();
  result.code = child.wait();
  return result;
}

}  // namespace vkt::test
