/*
 * Runs the launcher as a child with all three standard streams piped, writes JSON calls to its
 * standard input one per line, and collects its output on two reader threads. The stdout thread
 * splits bytes into lines, parses each as JSON and appends it to lines_, while the stderr thread
 * only gathers text. Both hand data over under mutex_ and wake changed_, which answer() and
 * event() wait on, rescanning every line read so far, because lines are never removed.
 * close_and_wait() closes standard input so the child can end, and the destructor does that or
 * kills the child before joining both readers.
 */
#include "support/stdio_client.hpp"

#include <cerrno>
#include <csignal>
#include <stdexcept>

#ifdef _WIN32
#include <io.h>  // read and close of the C runtime's descriptors
#else
#include <unistd.h>
#endif

namespace vkt::test {

namespace {

ChildOptions host_start(const HostOptions& options) {
  // The argument list is prefix, then the program path, then --stdio, then the caller's args; a
  // prefix of {"setpriv", "--reuid=1"} gives setpriv --reuid=1 <program> --stdio <args>.
  ChildOptions start{.in = Stream::pipe, .out = Stream::pipe, .err = Stream::pipe};
  start.args = options.prefix;
  start.args.push_back(options.program.string());
  start.args.push_back("--stdio");
  start.args.insert(start.args.end(), options.args.begin(), options.args.end());
  EnvChanges changes = {{"VKT_GAME_DIR", options.game_dir.string()},
                        {"XDG_DATA_HOME", (options.game_dir / ".xdg").string()}};
  // The caller's changes are appended after the two defaults, so they come later in the list
  // handed to environment().
  changes.insert(changes.end(), options.env.begin(), options.env.end());
  start.env = environment({"VKT_", "APPDATA=", "XDG_DATA_HOME="}, changes);
  return start;
}

}  // namespace

StdioHost::StdioHost(HostOptions options) : child_(host_start(options)) {
  // Each reader takes its descriptor out of child_ and closes it itself when done; only the stdout
  // reader splits its bytes into lines.
  out_reader_ = std::thread([this, fd = child_.take_out()] { read_loop(fd, true); });
  err_reader_ = std::thread([this, fd = child_.take_err()] { read_loop(fd, false); });
}

StdioHost::~StdioHost() {
  // exit_code_ is set only by a close_and_wait() that saw the child end; if that call throws here,
  // the child is signalled and reaped so both pipes reach end of file and the joins below can
  // return.
  if (!exit_code_) {
    try {
      close_and_wait(std::chrono::seconds(10));
    } catch (...) {
#ifdef _WIN32
      child_.signal(SIGTERM);  // any number ends a Windows child at once
#else
      child_.signal(SIGKILL);
#endif
      child_.wait();
    }
  }
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
}

void StdioHost::read_loop(int fd, bool is_stdout) {
  std::string pending;
  char buffer[65536];
  for (;;) {
    auto n = ::read(fd, buffer, sizeof buffer);
    // A read cut short by a signal is retried; end of file (0) or any other error ends the loop.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard lock(mutex_);
    if (!is_stdout) {
      stderr_.append(buffer, static_cast<size_t>(n));
      continue;
    }
    // pending carries a partial line across reads: after reading `{"id":1}\n{"ev` one line is
    // stored and `{"ev` waits for the rest.
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      // Parsing with exceptions off yields a discarded value instead of throwing, and that text is
      // kept under "unparsed".
      json line = json::parse(pending.substr(0, end), nullptr, false);
      if (line.is_discarded()) line = json{{"unparsed", pending.substr(0, end)}};
      lines_.push_back(std::move(line));
      pending.erase(0, end + 1);
    }
    changed_.notify_all();
  }
  ::close(fd);
  // out_closed_ lets waiters stop as soon as stdout has ended instead of sitting out their whole
  // time-out.
  std::lock_guard lock(mutex_);
  if (is_stdout) out_closed_ = true;
  changed_.notify_all();
}

void StdioHost::send_line(const std::string& line) {
  if (!child_.write_in(line + "\n")) throw std::runtime_error("can't write to the launcher");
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
  // The first line whose id matches is taken. If stdout closed without one, the wait ends with
  // found still null, and that gives the same exception as a time-out.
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
    // seen_[name] counts the events of this name already handed out, and skipping that many gives
    // the next one: after two event("x") calls the third returns the third "x" line.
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
  // The count rises only once an event is found, so a time-out does not skip one.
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
    // Only lines whose id key holds null count, not lines that have no id at all.
    if (line.contains("id") && line["id"].is_null()) out.push_back(line);
  }
  return out;
}

int StdioHost::close_and_wait(std::chrono::milliseconds timeout) {
  // A second call returns the stored code without touching the child again.
  if (exit_code_) return *exit_code_;
  child_.close_in();
  // An empty result means the time-out passed; exit_code_ stays unset, so the destructor tries
  // again.
  exit_code_ = child_.wait_for(timeout);
  if (!exit_code_) throw std::runtime_error("the launcher did not end");
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
  return *exit_code_;
}

std::string StdioHost::stderr_text() {
  std::lock_guard lock(mutex_);
  return stderr_;
}

}  // namespace vkt::test
