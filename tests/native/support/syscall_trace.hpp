// Watches this process's own file system calls through strace attached to it, for facts no file
// shows afterwards (was the folder flushed after the rename?). Needs strace and the right to trace.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.hpp"

namespace vkt::test {

class SyscallTrace {
 public:
  // Attaches strace to this process and waits until it watches; nothing when it can't (then
  // why() tells the reason). `calls` is strace's list, such as "rename,fsync".
  static std::optional<SyscallTrace> start(const std::string& calls, std::string& why);

  SyscallTrace(SyscallTrace&& other) noexcept
      : strace_(std::exchange(other.strace_, std::nullopt)), output_(std::move(other.output_)) {}
  SyscallTrace& operator=(SyscallTrace&&) = delete;
  ~SyscallTrace();

  // Detaches strace and answers the calls it saw, one line each, with file descriptors shown
  // with their paths: `rename("/a/x.new", "/a/x") = 0`, `fsync(3</a>) = 0`.
  std::vector<std::string> stop();

 private:
  SyscallTrace(ChildProcess strace, std::filesystem::path output)
      : strace_(std::move(strace)), output_(std::move(output)) {}
  std::optional<ChildProcess> strace_;  // until stopped
  std::filesystem::path output_;
};

// Whether the file renamed onto `file` was flushed to the disk before the rename: its bytes are
// whole once the new name is.
bool file_flushed_before_rename(const std::vector<std::string>& calls,
                                const std::filesystem::path& file);

// Whether, after a rename of some file onto `file`, the folder that holds `file` was flushed.
bool folder_flushed_after_rename(const std::vector<std::string>& calls,
                                 const std::filesystem::path& file);

}  // namespace vkt::test
