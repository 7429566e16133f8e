/*
 * Starts a child process with posix_spawn, with each standard stream wired to a pipe, to
 * /dev/null, or left as this process's own, and reaps it when it ends. The constructor builds the
 * spawn file actions, spawns, and keeps this process's pipe ends in in_, out_ and err_. write_in,
 * read_out and read_err work on those ends. wait and wait_for store the exit code in exit_code_,
 * so a later call, signal or the destructor never reaps or signals a process id that may already
 * belong to another process. run puts these together for a whole run, reading both pipes with
 * poll.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vkt::test {

namespace {

// Setting -1 makes a second call a no-op, so a descriptor number the system has since reused is
// never closed.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The pointers point into the strings' own buffers, so `texts` must outlive the result and stay
// unchanged; the trailing nullptr ends argv and envp as exec expects.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (std::string& text : texts)
    out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Reads a descriptor to its end.
std::string read_to_end(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the stream; any other error also stops the loop, returning what was read
    // so far.
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

int exit_code_of(int status) {
  // For example, exit(3) gives 3, and a child killed by SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

std::vector<std::string> environment(const std::vector<std::string_view>& dropped,
                                     const EnvChanges& changes) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    bool drop = false;
    for (std::string_view prefix : dropped)
      drop = drop || text.starts_with(prefix);
    if (!drop) env.emplace_back(text);
  }
  for (const auto& [name, value] : changes) {
    // Comparing against "NAME=" leaves a longer name alone: a change to VKT_GAME keeps
    // VKT_GAME_DIR. A change without a value only erases, and a later change to the same name
    // replaces an earlier one.
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(name + "="); });
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

ChildProcess::ChildProcess(ChildOptions options) {
  if (options.args.empty()) throw std::runtime_error("no program to start");
  // The child's ends, closed here once it has started.
  int child_in = -1, child_out = -1, child_err = -1;
  auto make_pipe = [](int& mine, int& theirs, bool child_reads) {
    int ends[2];
    // O_CLOEXEC keeps both ends out of every exec; the dup2 onto 0, 1 or 2 gives the child its
    // copy without the flag.
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // The child reads from ends[0], so this process keeps ends[1] to write; otherwise the other
    // way round.
    mine = child_reads ? ends[1] : ends[0];
    theirs = child_reads ? ends[0] : ends[1];
  };
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  try {
    if (options.in == Stream::pipe) {
      make_pipe(in_, child_in, true);
      posix_spawn_file_actions_adddup2(&actions, child_in, 0);
    } else if (options.in == Stream::null) {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (options.err == Stream::pipe) {
      make_pipe(err_, child_err, false);
      posix_spawn_file_actions_adddup2(&actions, child_err, 2);
    } else if (options.err == Stream::null) {
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    if (options.out == Stream::pipe) {
      make_pipe(out_, child_out, false);
      posix_spawn_file_actions_adddup2(&actions, child_out, 1);
    } else if (options.out == Stream::null) {
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    } else if (options.out == Stream::to_stderr) {
      posix_spawn_file_actions_adddup2(&actions, 2, 1);  // after standard error is in place
    }
  } catch (...) {
    posix_spawn_file_actions_destroy(&actions);
    // Closes whatever was made before the failure; close_fd skips ends still at -1.
    close_fd(in_), close_fd(out_), close_fd(err_);
    close_fd(child_in), close_fd(child_out), close_fd(child_err);
    throw;
  }
  // A descriptor duplicated onto itself loses close-on-exec in the child only.
  for (int fd : options.keep_fds)
    posix_spawn_file_actions_adddup2(&actions, fd, fd);

  std::vector<char*> argv = pointers(options.args);
  std::vector<char*> envp;
  if (options.env) envp = pointers(*options.env);
  // With no env given, the child gets this process's own environment.
  char** env = options.env ? envp.data() : environ;
  const std::string& program = options.args.front();
  pid_t pid = -1;
  int rc = program.find('/') != std::string::npos
               ? ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env)
               : ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), env);
  // The child's ends are closed here in every case; while this process held a write end, read_out
  // would never see the end of the stream.
  posix_spawn_file_actions_destroy(&actions);
  close_fd(child_in), close_fd(child_out), close_fd(child_err);
  if (rc != 0) {
    close_fd(in_), close_fd(out_), close_fd(err_);
    // posix_spawn returns its error number instead of setting errno, hence strerror(rc).
    throw std::runtime_error("can't start " + program + ": " + std::strerror(rc));
  }
  pid_ = pid;
#ifdef SYS_pidfd_open
  // Gives -1 where the kernel lacks pidfd_open; wait_for then sleeps in short steps instead of
  // polling.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
#endif
}

// The moved-from object keeps pid_ -1, so its destructor neither kills nor waits.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      in_(std::exchange(other.in_, -1)),
      out_(std::exchange(other.out_, -1)),
      err_(std::exchange(other.err_, -1)),
      exit_code_(other.exit_code_) {}

ChildProcess::~ChildProcess() {
  close_fd(in_);
  // A child not yet reaped is killed and reaped, so no zombie is left; once exit_code_ is set, the
  // pid may be reused and is left alone.
  if (pid_ > 0 && !exit_code_) {
    ::kill(pid_, SIGKILL);
    wait();
  }
  close_fd(out_), close_fd(err_), close_fd(pidfd_);
}

void ChildProcess::close_in() {
  close_fd(in_);
}

bool ChildProcess::write_in(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(in_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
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

void ChildProcess::signal(int number) {
  // Only before reaping: after it, the pid may name an unrelated process.
  if (pid_ > 0 && !exit_code_) ::kill(pid_, number);
}

int ChildProcess::wait() {
  if (exit_code_) return *exit_code_;
  if (pid_ <= 0) return -1;  // moved from
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  exit_code_ = exit_code_of(status);
  return *exit_code_;
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
  // Already reaped, or moved from: wait returns the stored code or -1 without blocking.
  if (exit_code_ || pid_ <= 0) return wait();
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exit_code_ = exit_code_of(status);
      return exit_code_;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    if (pidfd_ >= 0) {
      // Readable once the child has ended: no polling interval to wait out.
      pollfd ended{pidfd_, POLLIN, 0};
      ::poll(&ended, 1, static_cast<int>(left.count()) + 1);
    } else {
      // Sleeps at most 5 ms at a time, so the end is noticed within about that.
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
    }
  }
}

ProcessResult run(const std::filesystem::path& program, const std::vector<std::string>& args) {
  ChildOptions options{
      .args = {program.string()}, .in = Stream::null, .out = Stream::pipe, .err = Stream::pipe};
  options.args.insert(options.args.end(), args.begin(), args.end());
  ChildProcess child(std::move(options));
  // Both pipes at once, so that a child filling one while the other is read never stalls.
  ProcessResult result;
  // Both ends are taken, so run closes them itself as each reaches its end.
  pollfd fds[2] = {{child.take_out(), POLLIN, 0}, {child.take_err(), POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  while (open_count > 0) {
    // An interrupted poll is simply retried.
    if (::poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // Closed entries and those with nothing to report are skipped; POLLHUP at the end also sets
      // revents, which leads to the zero-byte read.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[65536];
      ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  // Reaped only after both pipes are closed, so a child still writing is never left blocked on a
  // full pipe.
  result.code = child.wait();
  return result;
}

}  // namespace vkt::test
