/*
 * Starts child programs with posix_spawn and follows them by pid. spawn builds argv with the
 * program's absolute path as argument zero and merges set_env into this process's environment. It
 * sets the child's folder, quiet streams, closed descriptors and signal state through spawn
 * actions and attributes, then returns a Child. poll reaps without waiting and remembers the exit
 * code; terminate sends SIGTERM until that code is known.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/posix/errors.hpp"
#include "platform/process.hpp"

extern char** environ;

namespace vkt::platform {

namespace {

// The environment with `set_env` replacing or adding variables, as "NAME=value" strings.
std::vector<std::string> merged_environment(std::span<const EnvVar> set_env) {
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    // An entry without '=' gives npos, so its whole text is the name.
    std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const EnvVar& var : set_env)
      replaced = replaced || var.name == name;
    if (!replaced) out.emplace_back(text);
  }
  // Variables from set_env go last, after every inherited entry that none of them matched by name.
  for (const EnvVar& var : set_env)
    out.push_back(var.name + "=" + var.value);
  return out;
}

}  // namespace

// The moved-from Child gets pid -1, so it never waits on or signals the process again.
Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    pid_ = other.pid_;
    handle_ = other.handle_;
    code_ = other.code_;
    other.pid_ = -1;
    other.handle_ = 0;
  }
  return *this;
}

Child::~Child() = default;

std::expected<std::optional<int>, std::string> Child::poll() {
  // Once reaped, the pid may belong to another process, so the remembered code is returned without
  // asking again.
  if (code_) return code_;
  if (pid_ <= 0) return std::unexpected("no process");
  int status = 0;
  pid_t got = ::waitpid(pid_, &status, WNOHANG);
  if (got == 0) return std::optional<int>{};
  if (got < 0) return std::unexpected(posix::error_text(errno));
  if (WIFEXITED(status)) {
    code_ = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // A child ended by a signal reports 128 plus its number, as shells do: SIGKILL (9) gives 137.
    code_ = 128 + WTERMSIG(status);
  } else {
    return std::optional<int>{};
  }
  return code_;
}

std::expected<void, std::string> Child::terminate() {
  if (code_ || pid_ <= 0) return {};
  // ESRCH means the process is already gone, which counts as done.
  if (::kill(pid_, SIGTERM) != 0 && errno != ESRCH)
    return std::unexpected(posix::error_text(errno));
  return {};
}

std::expected<Child, std::string> spawn(const std::filesystem::path& program,
                                        std::span<const std::string> args,
                                        const std::filesystem::path& cwd,
                                        std::span<const EnvVar> set_env, Streams streams) {
  std::vector<std::string> env = merged_environment(set_env);
  std::vector<char*> envp;
  // envp and argv point into env and arg_copies, which must outlive the posix_spawn call below.
  for (std::string& entry : env)
    envp.push_back(entry.data());
  envp.push_back(nullptr);

  // A relative program is found from our own working folder, not from the child's.
  std::error_code ec;
  std::filesystem::path absolute =
      program.is_absolute() ? program : std::filesystem::absolute(program, ec);
  // If absolute() fails, the program is passed as given.
  std::string program_text = ec ? program.string() : absolute.string();
  std::vector<std::string> arg_copies;
  arg_copies.push_back(program_text);
  arg_copies.insert(arg_copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : arg_copies)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string cwd_text = cwd.string();
  // An empty cwd leaves the child in this process's folder.
  if (!cwd_text.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd_text.c_str());
  if (streams == Streams::quiet) {
    // Quiet points stdin and stdout at /dev/null; stderr stays shared.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  // Whatever this process holds open (sockets of a running check, files, other libraries'
  // descriptors made without close-on-exec) stays ours: the child gets only 0, 1 and 2. The C
  // library closes them in the child between fork and exec, where only async-signal-safe steps
  // may run.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#else
#error "spawn needs posix_spawn_file_actions_addclosefrom_np (glibc 2.34 or newer)"
#endif

  // The child gets default signal handling and an empty mask, whatever this process set.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigmask(&attr, &none);
  // SIGPIPE, SIGTERM and SIGINT go back to default handling even if this process ignores them, so
  // terminate()'s SIGTERM can end the child.
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program_text.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself instead of setting errno.
  if (rc != 0) return std::unexpected(posix::error_text(rc));
  return Child(pid);
}

std::uint32_t current_pid() noexcept {
  return static_cast<std::uint32_t>(::getpid());
}

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  // Where /proc/self/exe can't be read, the path is unknown and nullopt comes back.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

}  // namespace vkt::platform
