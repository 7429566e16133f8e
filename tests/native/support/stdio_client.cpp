#include "support/stdio_client.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace vkt::test {

namespace {

std::vector<std::string> child_environment(const HostOptions& options) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (text.starts_with("VKT_") || text.starts_with("APPDATA=") ||
        text.starts_with("XDG_DATA_HOME=")) {
      continue;
    }
    env.emplace_back(text);
  }
  env.push_back("VKT_GAME_DIR=" + options.game_dir.string());
  env.push_back("XDG_DATA_HOME=" + (options.game_dir / ".xdg").string());
  for (const auto& [name, value] : options.env) {
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(name + "="); });
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

}  // namespace

StdioHost::StdioHost(HostOptions options) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 ||
      ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

  std::vector<std::string> args = options.prefix;
  args.push_back(options.program.string());
  args.push_back("--stdio");
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = child_environment(options);
  std::vector<char*> envp;
  for (auto& e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  int rc = ::posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (rc != 0) throw std::runtime_error(std::string("can't start the launcher: ") + strerror(rc));
  in_fd_ = in_pipe[1];
  out_reader_ = std::thread([this, fd = out_pipe[0]] { read_loop(fd, true); });
  err_reader_ = std::thread([this, fd = err_pipe[0]] { read_loop(fd, false); });
}

StdioHost::~StdioHost() {
  if (!exit_code_) {
    try {
      close_and_wait(std::chrono::seconds(10));
    } catch (...) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
}

void StdioHost::read_loop(int fd, bool is_stdout) {
  std::string pending;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard lock(mutex_);
    if (!is_stdout) {
      stderr_.append(buffer, static_cast<size_t>(n));
      continue;
    }
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      json line = json::parse(pending.substr(0, end), nullptr, false);
      if (line.is_discarded()) line = json{{"unparsed", pending.substr(0, end)}};
      lines_.push_back(std::move(line));
      pending.erase(0, end + 1);
    }
    changed_.notify_all();
  }
  ::close(fd);
  std::lock_guard lock(mutex_);
  if (is_stdout) out_closed_ = true;
  changed_.notify_all();
}

void StdioHost::send_line(const std::string& line) {
  std::string text = line + "\n";
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(in_fd_, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("can't write to the launcher");
    data += n;
    left -= static_cast<size_t>(n);
  }
}

int StdioHost::call(const std::string& name, const json& args) {
  int id = next_id_++;
  json line = json::object();
  line["id"] = id;
  line["call"] = name;
  line["args"] = args;
  send_line(dump(line));
  return id;
}

json StdioHost::answer(int id, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  json found;
  bool ok = changed_.wait_for(lock, timeout, [&] {
    for (const json& line : lines_) {
      if (line.contains("id") && line["id"] == id) {
        found = line;
        return true;
      }
    }
    return out_closed_;
  });
  if (!ok || found.is_null()) {
    throw std::runtime_error("no answer for call " + std::to_string(id) + "; stderr: " + stderr_);
  }
  return found;
}

json StdioHost::request(const std::string& name, const json& args,
                        std::chrono::milliseconds timeout) {
  return answer(call(name, args), timeout);
}

json StdioHost::event(const std::string& name, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  json found;
  bool ok = changed_.wait_for(lock, timeout, [&] {
    size_t skip = seen_[name];
    for (const json& line : lines_) {
      if (line.contains("event") && line["event"] == name) {
        if (skip == 0) {
          found = line;
          return true;
        }
        --skip;
      }
    }
    return out_closed_;
  });
  if (!ok || found.is_null()) throw std::runtime_error("no event " + name);
  ++seen_[name];
  return found;
}

std::vector<json> StdioHost::lines() {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<json> StdioHost::null_id_answers() {
  std::lock_guard lock(mutex_);
  std::vector<json> out;
  for (const json& line : lines_) {
    if (line.contains("id") && line["id"].is_null()) out.push_back(line);
  }
  return out;
}

int StdioHost::close_and_wait(std::chrono::milliseconds timeout) {
  if (exit_code_) return *exit_code_;
  if (in_fd_ >= 0) {
    ::close(in_fd_);
    in_fd_ = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_) break;
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("the launcher did not end");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
  return *exit_code_;
}

std::string StdioHost::stderr_text() {
  std::lock_guard lock(mutex_);
  return stderr_;
}

}  // namespace vkt::test
