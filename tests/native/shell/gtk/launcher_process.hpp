// A real launcher started as a child process on the test's X display: its standard error is read
// line by line (the test launcher's pages write "test: ..." lines there). One test thread uses it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/json.hpp"
#include "support/child_process.hpp"

namespace vkt::test {

struct LauncherOptions {
  std::filesystem::path program = VKT_LAUNCHER_EXE;
  std::filesystem::path game_dir;      // VKT_GAME_DIR; XDG_* folders go under it too
  std::optional<std::string> display;  // DISPLAY; none: no display at all
  // Added (a value) or removed (nothing) on top of a clean environment that keeps PATH and HOME
  // and removes DISPLAY, WAYLAND_DISPLAY, APPDATA and every VKT_* variable.
  EnvChanges env;
};

class LauncherProcess {
 public:
  explicit LauncherProcess(LauncherOptions options);
  // Kills the launcher if it still runs.
  ~LauncherProcess();
  LauncherProcess(const LauncherProcess&) = delete;
  LauncherProcess& operator=(const LauncherProcess&) = delete;

  // The next unseen "test: " line from a page, parsed as JSON; throws on time-out.
  json report(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Waits for the process to end: its exit code, or nothing on time-out.
  std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  std::string stderr_text();
  int pid() const { return child_.pid(); }

 private:
  void read_loop(int fd);

  ChildProcess child_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string stderr_;            // guarded by mutex_
  std::vector<json> reports_;     // guarded by mutex_
  std::size_t reports_seen_ = 0;  // guarded by mutex_
  std::atomic<bool> stop_{false};
};

}  // namespace vkt::test
