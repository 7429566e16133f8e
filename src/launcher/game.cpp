#include "launcher/game.hpp"

#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/json.hpp"
#include "common/path_text.hpp"
#include "launcher/game_watch.hpp"
#include "launcher/play_time.hpp"
#include "launcher/wine.hpp"
#include "platform/env.hpp"
#include "platform/process.hpp"
#include "settings/ini.hpp"

namespace vkt {

namespace fs = std::filesystem;

namespace {

// The game runs in the data folder, so every path it is told must not depend on our own
// working folder.
fs::path absolute_path(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::absolute(path, ec);
  return ec ? path : out;
}

void send_exited(App& app, Services& services, const GameEnd& end) {
  json payload = json::object();
  payload["code"] = end.code ? json(*end.code) : json(nullptr);
  payload["wants_update"] = end.wants_update();
  payload["played"] = read_play_time(app.data_dir);
  services.emit("game-exited", payload);
  if (services.has_window()) {
    services.window(WindowOp::show);
    services.window(WindowOp::unminimize);
    services.window(WindowOp::focus);
  }
}

// One per run: asks the recorded game whether it has ended until it has, or until it is gone;
// the game is forgotten under the lock that found its end.
void watch(App& app, Services& services, std::chrono::steady_clock::time_point point) {
  GameEnd end = watch_game(*app.clock, app.data_dir, point, [&app]() -> std::optional<GameEnd> {
    std::lock_guard lock(app.game_mutex);
    std::optional<GameEnd> found;
    if (!app.game) {
      found = GameEnd{};
    } else if (auto ended = app.game->poll(); !ended) {
      found = GameEnd{};
    } else if (*ended) {
      found = GameEnd{**ended};
    }
    if (found) {
      app.game.reset();
      // Cleared before the lock goes, so that a PLAY that follows at once keeps its own flag.
      app.minimize = false;
    }
    return found;
  });
  send_exited(app, services, end);
}

}  // namespace

std::expected<platform::Child, std::string> start_game(const App& app, platform::Streams streams) {
  fs::path program = app.game_dir / "vkt.exe";
  bool through_wine = needs_wine(program);
  // A Windows game under Wine reads its paths in Wine's drive form.
  auto told = [through_wine](const fs::path& path) {
    return through_wine ? wine_drive_path(path) : utf8_of(path);
  };

  fs::path data_dir = absolute_path(app.data_dir);
  fs::path settings = settings::settings_path(app.data_dir);
  std::string settings_told =
      settings::settings_off(settings) ? utf8_of(settings) : told(absolute_path(settings));

  std::vector<platform::EnvVar> env = {
      {"VKT_LAUNCHER", "1"},
      {"VKT_SETTINGS", settings_told},
      {"VKT_DATA_DIR", told(data_dir)},
  };
  // An inherited VKT_MEMCARD_DIR reaches the game unchanged.
  if (!platform::get_env("VKT_MEMCARD_DIR")) {
    env.push_back({"VKT_MEMCARD_DIR", told(data_dir / "saves")});
  }
  if (through_wine) return spawn_through_wine(absolute_path(program), data_dir, env, streams);
  return platform::spawn(program, {}, data_dir, env, streams);
}

void on_focus_change(App& app, bool focused, Services& services) {
  if (focused) return;
  if (app.minimize.exchange(false)) services.window(WindowOp::minimize);
}

std::expected<void, std::string> play_game(App& app, Services& services) {
  std::lock_guard lock(app.game_mutex);
  if (app.game) return {};
  auto child = start_game(app, services.speaks_on_standard_streams() ? platform::Streams::quiet
                                                                     : platform::Streams::inherit);
  if (!child) return std::unexpected("can't start vkt.exe: " + child.error());
  app.game.emplace(std::move(*child));
  app.minimize = true;
  try {
    std::thread([&app, &services, point = app.clock->now()] {
      try {
        watch(app, services, point);
      } catch (...) {
        // Nothing is left to tell: the page asks for a snapshot whenever it needs one.
      }
    }).detach();
  } catch (const std::exception& error) {
    // Unwatched, the game would look as if it ran for ever; forget it instead.
    app.game.reset();
    app.minimize = false;
    return std::unexpected("can't start vkt.exe: " + std::string(error.what()));
  }
  return {};
}

void stop_game(App& app) {
  std::lock_guard lock(app.game_mutex);
  // A failure (other than a game that already ended) leaves nothing for the player to do.
  if (app.game) (void)app.game->terminate();
}

}  // namespace vkt
