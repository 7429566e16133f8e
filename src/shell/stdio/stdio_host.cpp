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

#include "common/path_text.hpp"
#include "launcher/envelope.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace vkt {

namespace {

class Output {
 public:
  void line(std::string_view text) {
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
    out_.line(event_text(event, payload));
  }

  // There is no dialog: the asking call's text argument `path` is the player's choice, and
  // without one the player cancelled.
  std::optional<std::filesystem::path> pick_file(std::string_view, std::string_view,
                                                 std::string_view, const json& args) override {
    auto it = args.is_object() ? args.find("path") : args.end();
    if (it == args.end() || !it->is_string()) return std::nullopt;
    return path_from_utf8(it->get<std::string>());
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

  // Standard output carries the answers: a game printing there would forge them.
  bool speaks_on_standard_streams() override { return true; }

 private:
  Output& out_;
};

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
    std::thread window_thread([this] { serial_loop(window_queue_); });
    std::thread saves_thread([this] { serial_loop(saves_queue_); });
    std::string text;
    for (;;) {
      LineRead read = read_line(*std::cin.rdbuf(), text, kMaxCallSize);
      if (read == LineRead::end) break;
      if (read == LineRead::too_long) {
        out_.line(too_large_answer(Ids::carried));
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
    saves_thread.join();
    for (Worker& worker : workers_)
      worker.thread.join();
    std::fflush(stdout);
    return 0;
  }

 private:
  void accept(std::string_view text) {
    auto call = read_call(text, Ids::carried);
    if (!call) {
      out_.line(call.error());
      return;
    }
    if (call->command->runs == Runs::worker) {
      start_worker(std::move(*call));
      return;
    }
    {
      std::lock_guard lock(mutex_);
      auto& queue = call->command->runs == Runs::saves ? saves_queue_ : window_queue_;
      queue.push_back(std::move(*call));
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

  // Runs the calls of one queue (the window thread's or the saves') one at a time in order.
  void serial_loop(std::deque<Call>& queue) {
    for (;;) {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this, &queue] { return !queue.empty() || input_ended_; });
      if (queue.empty()) return;
      Call call = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      execute(call);
    }
  }

  void execute(const Call& call) { out_.line(run_call(call, app_, services_)); }

  App& app_;
  Output out_;
  StdioServices services_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Call> window_queue_;  // guarded by mutex_
  std::deque<Call> saves_queue_;   // guarded by mutex_
  bool input_ended_ = false;       // guarded by mutex_
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> workers_;  // used by the input thread only
};

}  // namespace

int run_stdio_host(App& app) {
#ifdef _WIN32
  // The lines are UTF-8 bytes, the same as on every other system: no CR LF translation and no
  // Ctrl-Z as the end of input.
  ::_setmode(::_fileno(stdin), _O_BINARY);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
#endif
  // Never destroyed: a game's watcher may still send its event while the process ends.
  auto* host = new Host(app);
  return host->run();
}

}  // namespace vkt
