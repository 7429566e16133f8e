// The watcher of a run with a clock the test drives: play time accounting, the game's end, the
// window during and after the run. The game is the real stand-in game, started by play.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "launcher/commands.hpp"
#include "launcher/direct_start.hpp"
#include "launcher/game.hpp"
#include "launcher/play_time.hpp"
#include "recording_services.hpp"
#include "support/temp_dir.hpp"

namespace vkt::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Virtual time: every sleep moves it forward by the span asked, but not past `end_at`; the
// sleep that reaches `end_at` runs `at_end` once. Each sleep notes the play time file's total.
class ScriptedClock final : public GameClock {
 public:
  ScriptedClock(fs::path data_dir, Clock::duration end_at, std::function<void()> at_end)
      : data_dir_(std::move(data_dir)), end_at_(start_ + end_at), at_end_(std::move(at_end)) {}

  Clock::time_point now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }

  void sleep_for(Clock::duration span) override {
    bool reached = false;
    {
      std::lock_guard lock(mutex_);
      auto totals = read_play_time(data_dir_);
      if (totals_.empty() || totals_.back() != totals) totals_.push_back(totals);
      if (now_ < end_at_) {
        now_ = std::min(now_ + span, end_at_);
        reached = now_ == end_at_;
      }
    }
    if (reached) at_end_();
  }

  // The distinct totals the play time file held while the game ran, in order.
  std::vector<std::uint64_t> totals() {
    std::lock_guard lock(mutex_);
    return totals_;
  }

 private:
  fs::path data_dir_;
  Clock::time_point start_ = Clock::time_point() + 1000h;
  Clock::time_point now_ = start_;
  Clock::time_point end_at_;
  std::function<void()> at_end_;
  std::mutex mutex_;
  std::vector<std::uint64_t> totals_;
};

class Watcher : public ::testing::Test {
 protected:
  Watcher() {
    app_.game_dir = temp_ / "game";
    app_.data_dir = temp_ / "data";
    fs::create_directories(app_.game_dir);
    fs::create_directories(app_.data_dir);
    fs::copy_file(VKT_STAND_IN_GAME, app_.game_dir / "vkt.exe");
    // The stand-in outlives any test that goes wrong by at most this long.
    ::setenv("VKT_STANDIN_RUN_MS", "20000", 1);
  }

  pid_t game_pid() {
    std::lock_guard lock(app_.game_mutex);
    return app_.game ? app_.game->pid() : -1;
  }

  // Ends the game with stop_game and waits until it has ended; with `reap` the test collects
  // the exit status itself, so that the watcher can no longer ask for it.
  std::function<void()> end_game(bool reap) {
    return [this, reap] {
      pid_t pid = game_pid();
      stop_game(app_);
      siginfo_t info{};
      ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | (reap ? 0 : WNOWAIT));
    };
  }

  Answer call(const char* name) {
    return run_command(*find_command(name), app_, json::object(), services_);
  }

  TempDir temp_;
  App app_;
  RecordingServices services_{true};
};

TEST_F(Watcher, RunOf125Point7SecondsAddsWholeSecondsInThreeAccountings) {
  ScriptedClock clock(app_.data_dir, 125700ms, end_game(false));
  app_.clock = &clock;
  ASSERT_TRUE(call("play"));

  services_.wait_for_window_ops(3);
  EXPECT_EQ(clock.totals(), (std::vector<std::uint64_t>{0, 60, 120}));
  EXPECT_EQ(dump(services_.wait_for_event("game-exited")),
            R"({"code":143,"wants_update":false,"played":125})");
  EXPECT_EQ(read_file(app_.data_dir / "saves" / "playtime.txt"), "125");
  EXPECT_EQ(services_.window_ops(),
            (std::vector{WindowOp::show, WindowOp::unminimize, WindowOp::focus}));
  EXPECT_FALSE(call("snapshot")->at("running"));
}

TEST_F(Watcher, RunUnderOneSecondAddsNothing) {
  ScriptedClock clock(app_.data_dir, 900ms, end_game(false));
  app_.clock = &clock;
  ASSERT_TRUE(call("play"));
  services_.wait_for_window_ops(3);
  EXPECT_EQ(services_.wait_for_event("game-exited")["played"], 0);
  EXPECT_FALSE(fs::exists(app_.data_dir / "saves" / "playtime.txt"));
}

TEST_F(Watcher, GameThatCanNoLongerBeAskedEndsWithoutCode) {
  ScriptedClock clock(app_.data_dir, 2s, end_game(true));
  app_.clock = &clock;
  ASSERT_TRUE(call("play"));
  services_.wait_for_window_ops(3);
  EXPECT_EQ(dump(services_.wait_for_event("game-exited")),
            R"({"code":null,"wants_update":false,"played":2})");
  // The game is forgotten, so PLAY starts another.
  EXPECT_FALSE(call("snapshot")->at("running"));
}

TEST_F(Watcher, WindowMinimizesOnceOnTheFirstLossOfFocus) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ScriptedClock clock(app_.data_dir, 1s, [this, released, ended = end_game(false)] {
    released.wait();
    ended();
  });
  app_.clock = &clock;

  on_focus_change(app_, false, services_);  // no run yet: nothing happens
  ASSERT_TRUE(call("play"));
  on_focus_change(app_, true, services_);
  on_focus_change(app_, false, services_);
  on_focus_change(app_, false, services_);
  EXPECT_EQ(services_.window_ops(), std::vector{WindowOp::minimize});

  release.set_value();
  services_.wait_for_window_ops(4);
  EXPECT_FALSE(app_.minimize);
  on_focus_change(app_, false, services_);
  EXPECT_EQ(services_.window_ops(), (std::vector{WindowOp::minimize, WindowOp::show,
                                                 WindowOp::unminimize, WindowOp::focus}));
}

TEST_F(Watcher, GameEndedBeforeTheFirstLossOfFocusLeavesTheWindowAlone) {
  ScriptedClock clock(app_.data_dir, 1s, end_game(false));
  app_.clock = &clock;
  ASSERT_TRUE(call("play"));
  services_.wait_for_window_ops(3);
  on_focus_change(app_, false, services_);
  EXPECT_EQ(services_.window_ops(),
            (std::vector{WindowOp::show, WindowOp::unminimize, WindowOp::focus}));
}

// A disc image the disc check accepts, made by xorriso.
fs::path usable_image(const fs::path& folder) {
  fs::path root = folder / "root";
  fs::create_directories(root);
  write_file(root / "SYSTEM.CNF", "BOOT2 = cdrom0:\\QVUS_404.18;1\r\nVER = 1.00\r\n");
  write_file(root / "DATA.BIN", std::string(4096, 'd'));
  fs::path iso = folder / "disc.iso";
  std::string command =
      "xorriso -as mkisofs -quiet -o '" + iso.string() + "' '" + root.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("xorriso failed");
  return iso;
}

// The stand-in game's process id, from the line it records when it starts.
pid_t recorded_pid(const fs::path& data_dir) {
  for (int tries = 0; tries < 500; ++tries) {
    std::ifstream in(data_dir / "standin-record.jsonl");
    std::string line;
    if (std::getline(in, line)) return json::parse(line).at("pid").get<pid_t>();
    std::this_thread::sleep_for(10ms);
  }
  return -1;
}

// The direct start watches its game with the same loop and clock as PLAY.
TEST_F(Watcher, DirectStartTimesItsRunByTheSameClock) {
  fs::path iso = usable_image(temp_ / "disc");
  write_file(app_.data_dir / "vkt.ini", "iso = " + iso.string() + "\nauto_update = off\n");
  ScriptedClock clock(app_.data_dir, 125700ms, [this] {
    pid_t pid = recorded_pid(app_.data_dir);
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGTERM);
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  });
  app_.clock = &clock;
  EXPECT_EQ(direct_start(app_), 0);
  EXPECT_EQ(clock.totals(), (std::vector<std::uint64_t>{0, 60, 120}));
  EXPECT_EQ(read_file(app_.data_dir / "saves" / "playtime.txt"), "125");
}

}  // namespace
}  // namespace vkt::test
