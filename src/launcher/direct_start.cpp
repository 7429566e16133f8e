// The direct start (--play): the game runs at once without a window, an update check runs
// beside it, and an automatic update is installed once the game has ended.
#include "launcher/direct_start.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

#include "common/path_text.hpp"
#include "disc/verdict.hpp"
#include "launcher/game.hpp"
#include "launcher/game_watch.hpp"
#include "settings/ini.hpp"
#include "update/check.hpp"
#include "update/install.hpp"
#include "update/launcher_log.hpp"
#include "update/trial.hpp"
#include "update/version.hpp"

namespace vkt {

namespace {

using namespace std::chrono_literals;

constexpr auto kCheckLooks = 200ms;
// After the game has ended, the update check gets 15 seconds more.
constexpr int kCheckLooksAfterTheGame = 75;

// The background check's answer, shared with its thread, which may outlive the wait for it.
struct Check {
  std::atomic<bool> done{false};
  update::Found found;  // written by the check's thread before `done` is set
};

std::shared_ptr<Check> start_check(const App& app) {
  auto check = std::make_shared<Check>();
  std::thread([check, data_dir = app.data_dir, platform = update::platform_key()] {
    try {
      check->found = update::find_latest_release(data_dir, platform);
    } catch (const std::exception& error) {
      check->found = std::unexpected(std::string(error.what()));
    } catch (...) {
      check->found = std::unexpected(std::string("the update check failed"));
    }
    check->done.store(true, std::memory_order_release);
  }).detach();
  return check;
}

bool ready_to_play(const App& app) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(app.game_dir / "vkt.exe", ec)) return false;
  std::string iso = settings::launcher_setting(app.data_dir, "iso");
  if (iso.empty()) return false;
  return !disc::disc_problem(path_from_utf8(iso)).has_value();
}

}  // namespace

std::optional<int> direct_start(App& app) {
  if (!ready_to_play(app)) return std::nullopt;
  auto game = start_game(app);
  if (!game) return std::nullopt;

  std::string auto_update = settings::launcher_setting(app.data_dir, "auto_update");
  std::shared_ptr<Check> check;
  if (auto_update != "off") check = start_check(app);

  GameEnd end =
      watch_game(*app.clock, app.data_dir, app.clock->now(), [&game]() -> std::optional<GameEnd> {
        auto ended = game->poll();
        if (!ended) return GameEnd{};
        if (!*ended) return std::nullopt;
        return GameEnd{**ended};
      });
  // The game asks for an update: the window opens and the player sees the offer there.
  if (end.wants_update()) return std::nullopt;

  if (!check) return 0;
  for (int looked = 0;
       looked < kCheckLooksAfterTheGame && !check->done.load(std::memory_order_acquire); ++looked) {
    app.clock->sleep_for(kCheckLooks);
  }
  if (auto_update != "on" || !check->done.load(std::memory_order_acquire)) return 0;
  if (!check->found || !*check->found) return 0;
  const update::Release& release = **check->found;
  if (!update::is_newer(release.version) || update::is_skipped(app.data_dir, release.version)) {
    return 0;
  }

  // The new build is tried headless before this process ends (update/trial.hpp); its program is
  // asked before the install moves the running file aside.
  std::optional<std::filesystem::path> program = platform::executable_path();
  update::Place place{app.game_dir, app.data_dir, app.bundle, app.installed};
  auto installed = program ? update::install_and_try(
                                 place, release, {*program, {"--stdio"}, platform::Streams::quiet})
                           : update::install_release(place, release);
  if (!installed) {
    update::append_log(app.data_dir,
                       "update to " + release.version + " failed: " + installed.error().detail);
  }
  return 0;
}

}  // namespace vkt
