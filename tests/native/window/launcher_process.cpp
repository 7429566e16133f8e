/*
 * Runs a launcher program as a child process for tests and gathers what it writes. The constructor
 * forks and executes it with a prepared environment, standard input on /dev/null and both output
 * streams on one pipe. It then starts a thread that appends every byte to stderr_ under mutex_ and
 * queues each "test: " line as a report for report(). wait() reaps the child and caches its exit
 * code; the destructor kills a child never reaped, then stops and joins the reader.
 */
#include "launcher_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace vkt::test {

namespace {

// Drops inherited VKT_*, APPDATA, XDG_* and D-Bus session entries, so those reach the child only
// through the settings below.
std::vector<std::string> child_environment(const LauncherOptions& options) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("VKT_") || entry.starts_with("APPDATA=") || entry.starts_with("XDG_") ||
        entry.starts_with("DBUS_SESSION_BUS_ADDRESS=")) {
      continue;
    }
    env.emplace_back(entry);
  }
  // Removes every NAME= entry before adding one, so each name appears at most once; a nullopt
  // value leaves the name unset.
  auto set = [&env](const std::string& name, const std::optional<std::string>& value) {
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(name + "="); });
    if (value) env.push_back(name + "=" + *value);
  };
  set("DISPLAY", options.display);
  set("WAYLAND_DISPLAY", std::nullopt);
  set("GDK_BACKEND", "x11");
  set("VKT_GAME_DIR", options.game_dir.string());
  set("XDG_DATA_HOME", (options.game_dir / ".xdg-data").string());
  set("XDG_CONFIG_HOME", (options.game_dir / ".xdg-config").string());
  set("XDG_CACHE_HOME", (options.game_dir / ".xdg-cache").string());
  set("NO_AT_BRIDGE", "1");  // no accessibility bus on the test display
  set("GTK_USE_PORTAL", "0");
  // Applied last, so a test's entries override the defaults above or, with nullopt, remove them.
  for (const auto& [name, value] : options.env)
    set(name, value);
  return env;
}

}  // namespace

LauncherProcess::LauncherProcess(LauncherOptions options) {
  std::vector<std::string> env = child_environment(options);
  // envp and argv point into env and program, which live to the end of the constructor and so
  // outlast execve in the child.
  std::vector<char*> envp;
  for (auto& e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = options.program.string();
  char* argv[] = {program.data(), nullptr};

  int err_pipe[2];
  // O_CLOEXEC keeps both pipe ends out of the executed program; dup2 copies do not keep the flag,
  // so only descriptors 1 and 2 reach it.
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(err_pipe[1], 2);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(err_pipe[1], 1);  // console messages of the test launcher join standard error
    ::execve(program.c_str(), argv, envp.data());
    ::_exit(127);
  }
  ::close(err_pipe[1]);
  reader_ = std::thread([this, fd = err_pipe[0]] { read_loop(fd); });
}

LauncherProcess::~LauncherProcess() {
  // Only wait() sets exit_code_, so a child never reaped is killed and waited on for up to 10
  // seconds.
  if (!exit_code_) {
    ::kill(pid_, SIGKILL);
    wait(std::chrono::seconds(10));
  }
  stop_ = true;
  if (reader_.joinable()) reader_.join();
}

void LauncherProcess::read_loop(int fd) {
  char buffer[4096];
  std::string line;
  // Children of the launcher (the web engine's processes, a game) may hold the pipe open after
  // the launcher has ended, so the loop also ends when asked to.
  while (!stop_) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    std::lock_guard lock(mutex_);
    stderr_.append(buffer, static_cast<size_t>(n));
    // line carries a partial line across reads; a finished "test: " line is parsed as JSON, or
    // kept as a JSON string when it does not parse, so "test: ready" gives "ready".
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\n') {
        line += buffer[i];
        continue;
      }
      if (line.starts_with("test: ")) {
        json value = json::parse(line.substr(6), nullptr, false);
        reports_.push_back(value.is_discarded() ? json(line.substr(6)) : value);
      }
      line.clear();
    }
    changed_.notify_all();
  }
  ::close(fd);
}

json LauncherProcess::report(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // reports_seen_ counts reports already handed out, so each call returns the next one in order,
  // waiting up to timeout for it.
  if (!changed_.wait_for(lock, timeout, [this] { return reports_.size() > reports_seen_; })) {
    throw std::runtime_error("no report from the page in time; standard error so far:\n" + stderr_);
  }
  return reports_[reports_seen_++];
}

std::optional<int> LauncherProcess::wait(std::chrono::milliseconds timeout) {
  if (exit_code_) return exit_code_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A signal death becomes 128 plus its number, so SIGKILL (9) gives 137.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_code_;
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string LauncherProcess::stderr_text() {
  std::lock_guard lock(mutex_);
  return stderr_;
}

}  // namespace vkt::test
