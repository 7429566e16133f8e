#include "shell/stdio/stdio_host.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "launcher/commands.hpp"

namespace vkt {

namespace {

// The `path` argument of the call being run on this thread: the stdio host's file dialog answer.
thread_local const json* current_args = nullptr;

class Output {
 public:
  void line(const json& value) {
    std::string text = dump(value);
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  void note(std::string_view text) {
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }

 private:
  std::mutex mutex_;
};

class StdioServices final : public Services {
 public:
  explicit StdioServices(Output& out) : out_(out) {}

  void emit(std::string_view event, const json& payload) override {
    json line = json::object();
    line["event"] = event;
    line["payload"] = payload;
    out_.line(line);
  }

  std::optional<std::filesystem::path> pick_file(std::string_view, std::string_view,
                                                 std::string_view) override {
    if (current_args == nullptr || !current_args->is_object()) return std::nullopt;
    auto it = current_args->find("path");
    if (it == current_args->end() || !it->is_string()) return std::nullopt;
    return std::filesystem::path(it->get<std::string>());
  }

  std::expected<void, std::string> open(std::string_view target) override {
    out_.note("open " + std::string(target));
    return {};
  }

  void window(WindowOp op) override {
    static constexpr std::string_view names[] = {"show", "minimize", "unminimize", "focus"};
    out_.note("window " + std::string(names[static_cast<int>(op)]));
  }

  bool has_window() override { return false; }

 private:
  Output& out_;
};

struct Call {
  json id;
  const Command* command;
  json args;
};

json answer_line(const json& id, const Answer& answer) {
  json line = json::object();
  line["id"] = id;
  line["ok"] = answer.has_value();
  if (answer) {
    line["value"] = *answer;
  } else {
    line["error"] = answer.error();
  }
  return line;
}

enum class LineRead { line, too_long, end };

// Reads one line without its newline, holding at most `limit` bytes of it: the rest of a longer
// line is read and dropped, so one huge line costs no more memory than a call may take.
LineRead read_line(std::streambuf& in, std::string& text, std::size_t limit) {
  text.clear();
  bool any = false;
  bool too_long = false;
  for (int c = in.sbumpc(); c != std::char_traits<char>::eof(); c = in.sbumpc()) {
    if (c == '\n') return too_long ? LineRead::too_long : LineRead::line;
    any = true;
    if (too_long) continue;
    if (text.size() == limit) {
      too_long = true;
      continue;
    }
    text.push_back(static_cast<char>(c));
  }
  if (too_long) return LineRead::too_long;
  return any ? LineRead::line : LineRead::end;
}

class Host {
 public:
  explicit Host(App& app) : app_(app), services_(out_) {}

  int run() {
    std::thread window_thread([this] { window_loop(); });
    std::string text;
    for (;;) {
      LineRead read = read_line(*std::cin.rdbuf(), text, kMaxCallSize);
      if (read == LineRead::end) break;
      if (read == LineRead::too_long) {
        out_.line(answer_line(nullptr, std::unexpected(too_large_error())));
        continue;
      }
      if (text.empty() || text == "\r") continue;
      accept(text);
    }
    {
      std::lock_guard lock(mutex_);
      input_ended_ = true;
    }
    wake_.notify_all();
    window_thread.join();
    for (Worker& worker : workers_)
      worker.thread.join();
    std::fflush(stdout);
    return 0;
  }

 private:
  void accept(const std::string& text) {
    auto parsed = parse_call(text);
    if (!parsed) {
      out_.line(answer_line(nullptr, std::unexpected(std::move(parsed.error()))));
      return;
    }
    json& message = *parsed;
    auto id = message.is_object() ? message.find("id") : message.end();
    auto call = message.is_object() ? message.find("call") : message.end();
    if (message.is_discarded() || !message.is_object() || id == message.end() || !id->is_number() ||
        call == message.end() || !call->is_string()) {
      out_.line(
          answer_line(nullptr, std::unexpected("not a call: each line must be a JSON object with a "
                                               "numeric id and a text call")));
      return;
    }
    json args = json::object();
    if (auto it = message.find("args"); it != message.end() && !it->is_null()) {
      if (!it->is_object()) {
        out_.line(answer_line(*id, std::unexpected("the args of a call must be an object")));
        return;
      }
      args = *it;
    }
    const Command* command = find_command(call->get<std::string>());
    if (command == nullptr) {
      out_.line(answer_line(*id, std::unexpected(not_found_error(call->get<std::string>()))));
      return;
    }
    Call queued{*id, command, std::move(args)};
    if (command->runs == Runs::worker) {
      start_worker(std::move(queued));
      return;
    }
    {
      std::lock_guard lock(mutex_);
      window_queue_.push_back(std::move(queued));
    }
    wake_.notify_all();
  }

  // A worker call gets a thread of its own; threads that have answered are joined as new calls
  // come in, so a long session does not keep every finished thread alive.
  void start_worker(Call call) {
    std::erase_if(workers_, [](Worker& worker) {
      if (!worker.done->load()) return false;
      worker.thread.join();
      return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([this, done, c = std::move(call)] {
      execute(c);
      done->store(true);
    });
    workers_.push_back(Worker{std::move(thread), std::move(done)});
  }

  void window_loop() {
    for (;;) {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !window_queue_.empty() || input_ended_; });
      if (window_queue_.empty()) return;
      Call call = std::move(window_queue_.front());
      window_queue_.pop_front();
      lock.unlock();
      execute(call);
    }
  }

  void execute(const Call& call) {
    current_args = &call.args;
    Answer answer = run_command(*call.command, app_, call.args, services_);
    current_args = nullptr;
    out_.line(answer_line(call.id, answer));
  }

  App& app_;
  Output out_;
  StdioServices services_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Call> window_queue_;  // guarded by mutex_
  bool input_ended_ = false;       // guarded by mutex_
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> workers_;  // used by the input thread only
};

}  // namespace

int run_stdio_host(App& app) {
  // Never destroyed: a game's watcher may still send its event while the process ends.
  auto* host = new Host(app);
  return host->run();
}

}  // namespace vkt
