// Drives a real `velmoor-quenra --stdio` child process: sends calls, waits for answers and events.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/json.hpp"
#include "support/child_process.hpp"

namespace vkt::test {

struct HostOptions {
  std::filesystem::path game_dir;  // VKT_GAME_DIR
  // Variables set (a value) or removed (nothing) on top of a clean environment that keeps PATH
  // and HOME, sets XDG_DATA_HOME to game_dir/.xdg and removes APPDATA and every VKT_* variable.
  EnvChanges env;
  std::vector<std::string> args;  // after --stdio
  std::filesystem::path program = VKT_LAUNCHER_EXE;
  // A program and its arguments that start the launcher (its path and arguments follow), such as
  // setpriv to run it as another user; empty to start it directly.
  std::vector<std::string> prefix;
};

class StdioHost {
 public:
  explicit StdioHost(HostOptions options);
  ~StdioHost();
  StdioHost(const StdioHost&) = delete;
  StdioHost& operator=(const StdioHost&) = delete;

  // Sends one raw line (a newline is added).
  void send_line(const std::string& line);
  // Sends a call with the next id and answers that id.
  int call(const std::string& name, const json& args = json::object());
  // The answer line for an id ({"id":..,"ok":..,...}); throws on time-out.
  json answer(int id, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // call() then answer().
  json request(const std::string& name, const json& args = json::object(),
               std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The next unseen event of that name (its whole line); throws on time-out.
  json event(const std::string& name, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Every line read so far, in order.
  std::vector<json> lines();
  // Answer lines whose id is null, in order.
  std::vector<json> null_id_answers();
  // Closes standard input and waits for the process to end; its exit code.
  int close_and_wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  std::string stderr_text();
  int pid() const { return child_.pid(); }

 private:
  void read_loop(int fd, bool is_stdout);

  ChildProcess child_;
  int next_id_ = 1;
  std::thread out_reader_;
  std::thread err_reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<json> lines_;             // guarded by mutex_
  std::map<std::string, size_t> seen_;  // events handed out per name, guarded by mutex_
  std::string stderr_;                  // guarded by mutex_
  bool out_closed_ = false;             // guarded by mutex_
  std::optional<int> exit_code_;
};

}  // namespace vkt::test
