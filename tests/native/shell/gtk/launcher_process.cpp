/*
 * Runs the launcher as a child process with a trimmed environment and collects its standard error
 * on a reader thread. The reader turns each "test: " line into a JSON report, and `report()` hands
 * these out in order, waiting on the condition variable until a new one arrives. The destructor
 * kills the child, waits for it, then stops and joins the reader.
 */
#include "launcher_process.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <stdexcept>

namespace vkt::test {

namespace {

ChildOptions launcher_start(const LauncherOptions& options) {
  EnvChanges changes = {
      {"DISPLAY", options.display},
      {"WAYLAND_DISPLAY", std::nullopt},
      {"GDK_BACKEND", "x11"},
      {"VKT_GAME_DIR", options.game_dir.string()},
      {"XDG_DATA_HOME", (options.game_dir / ".xdg-data").string()},
      {"XDG_CONFIG_HOME", (options.game_dir / ".xdg-config").string()},
      {"XDG_CACHE_HOME", (options.game_dir / ".xdg-cache").string()},
      {"NO_AT_BRIDGE", "1"},  // no accessibility bus on the test display
      {"GTK_USE_PORTAL", "0"},
  };
  // Options' own changes are appended after these defaults.
  changes.insert(changes.end(), options.env.begin(), options.env.end());
  return {.args = {options.program.string()},
          .env = environment({"VKT_", "APPDATA=", "XDG_", "DBUS_SESSION_BUS_ADDRESS="}, changes),
          .in = Stream::null,
          .out = Stream::to_stderr,  // console messages of the test launcher join standard error
          .err = Stream::pipe};
}

}  // namespace

LauncherProcess::LauncherProcess(LauncherOptions options) : child_(launcher_start(options)) {
  // The reader thread owns the read end of the error pipe and closes it when its loop ends.
  reader_ = std::thread([this, fd = child_.take_err()] { read_loop(fd); });
}

LauncherProcess::~LauncherProcess() {
  child_.signal(SIGKILL);  // if it still runs
  child_.wait();
  // The child is reaped before `stop_` is set, so the reader can still drain whatever the launcher
  // wrote before it died.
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
    // The 100 ms poll time-out makes the loop check `stop_` again even while the pipe stays
    // silent.
    if (::poll(&ready, 1, 100) <= 0) continue;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    std::lock_guard lock(mutex_);
    stderr_.append(buffer, static_cast<size_t>(n));
    // A line split across reads stays in `line` until its newline arrives.
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\n') {
        line += buffer[i];
        continue;
      }
      if (line.starts_with("test: ")) {
        json value = json::parse(line.substr(6), nullptr, false);
        // Text that is not JSON is kept as a JSON string: "test: ready" becomes "ready".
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
  // `reports_seen_` advances once per call, so each report is returned exactly once.
  if (!changed_.wait_for(lock, timeout, [this] { return reports_.size() > reports_seen_; })) {
    throw std::runtime_error("no report from the page in time; standard error so far:\n" + stderr_);
  }
  return reports_[reports_seen_++];
}

std::optional<int> LauncherProcess::wait(std::chrono::milliseconds timeout) {
  return child_.wait_for(timeout);
}

std::string LauncherProcess::stderr_text() {
  std::lock_guard lock(mutex_);
  return stderr_;
}

}  // namespace vkt::test
