// Child processes and facts about this process. A Child is owned by one thread at a time;
// the launcher guards the game's Child with the game-process lock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace vkt::platform {

struct EnvVar {
  std::string name;
  std::string value;
};

class Child {
 public:
  // `handle` is the process's handle on Windows (which the Child closes), 0 elsewhere.
  explicit Child(int pid, std::uintptr_t handle = 0) : pid_(pid), handle_(handle) {}
  Child(Child&& other) noexcept : pid_(other.pid_), handle_(other.handle_), code_(other.code_) {
    other.pid_ = -1;
    other.handle_ = 0;
  }
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Forgets the process without ending it: a game outlives the launcher.
  ~Child();

  // Asks without waiting whether the process has ended: its exit code (128 + the signal
  // number for a process ended by a signal), or nothing while it runs.
  std::expected<std::optional<int>, std::string> poll();
  // Asks the process to end: SIGTERM on POSIX; on Windows, where a process can't be asked, it is
  // ended with the exit code 1. A process that already ended is no error.
  std::expected<void, std::string> terminate();
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  std::uintptr_t handle_ = 0;
  std::optional<int> code_;
};

// What a child's standard streams are: this process's own, or the null device for standard input
// and output (standard error stays ours), for a host whose own streams carry its protocol.
enum class Streams { inherit, quiet };

// Starts `program` directly (no shell, no search of PATH) with `args`, in the working folder
// `cwd`, with this process's environment and `set_env` on top. A relative `program` is taken
// from this process's working folder. The child gets no descriptor or handle of ours beyond its
// standard streams. The error is the system's description.
std::expected<Child, std::string> spawn(const std::filesystem::path& program,
                                        std::span<const std::string> args,
                                        const std::filesystem::path& cwd,
                                        std::span<const EnvVar> set_env,
                                        Streams streams = Streams::inherit);

std::uint32_t current_pid() noexcept;

// The running executable's absolute path, when the system can tell.
std::optional<std::filesystem::path> executable_path();

}  // namespace vkt::platform
