// A program the tests start as a child process: its standard streams, its environment, its end.
// The object kills (SIGKILL; on Windows TerminateProcess) and reaps a child still running when it
// goes. One test thread owns
// it; the pipe ends it hands over may be read on threads of their own.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vkt::test {

// Where one of the child's standard streams goes.
enum class Stream {
  inherit,    // this process's own
  null,       // /dev/null
  pipe,       // a pipe whose other end this object holds
  to_stderr,  // standard output only: into whatever standard error is
};

// Variables set (a value) or removed (nothing), in order.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// This process's environment without the variables whose "NAME=value" text starts with one of
// `dropped` (such as "VKT_" or "APPDATA="), then with `changes` applied.
std::vector<std::string> environment(const std::vector<std::string_view>& dropped,
                                     const EnvChanges& changes);

struct ChildOptions {
  std::vector<std::string> args;  // the program first: a path, or a name looked up on PATH
  std::optional<std::vector<std::string>> env;  // "NAME=value" each; nothing: this process's
  Stream in = Stream::inherit;
  Stream out = Stream::inherit;
  Stream err = Stream::inherit;
  // Descriptors of this process the child inherits under the same numbers (close-on-exec or not).
  std::vector<int> keep_fds;
};

class ChildProcess {
 public:
  explicit ChildProcess(ChildOptions options);  // throws std::runtime_error when it can't start
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int pid() const { return pid_; }

  // This object's ends of the pipes asked for (-1 for the others). A taken end belongs to the
  // caller, who closes it; the others close with the object.
  int in() const { return in_; }
  int take_out() { return std::exchange(out_, -1); }
  int take_err() { return std::exchange(err_, -1); }
  void close_in();
  // Writes all the bytes to the child's standard input; false when the pipe is closed.
  bool write_in(std::string_view bytes);
  // Reads standard output (or error) until the child closes it.
  std::string read_out();
  std::string read_err();

  // Sends a signal while the child has not been reaped. Windows has no signals: any number ends
  // the child at once with the exit code 1.
  void signal(int number);
  // Waits for the end: the exit code, or 128 + the number of the signal that ended it.
  int wait();
  // The same, or nothing when the child still runs after `timeout`.
  std::optional<int> wait_for(std::chrono::milliseconds timeout);

 private:
  int pid_ = -1;
  int pidfd_ = -1;  // readable once the child has ended; -1 where the kernel has none
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::optional<int> exit_code_;
#ifdef _WIN32
  void* handle_ = nullptr;  // the process's handle
#endif
};

struct ProcessResult {
  int code = -1;  // as ChildProcess::wait
  std::string out;
  std::string err;
};

// Runs a program with arguments (standard input from /dev/null) to its end, collecting what it
// writes.
ProcessResult run(const std::filesystem::path& program, const std::vector<std::string>& args);

#ifdef _WIN32
// The UTF-16 command line that the C runtime's reader splits into `args` again.
std::wstring command_line(const std::vector<std::string>& args);
#endif

}  // namespace vkt::test
