// Watching a started game until it ends: the one loop of PLAY's watcher and of the direct start.
// Runs on the thread that watches; blocks until the game has ended.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "launcher/game_clock.hpp"

namespace vkt {

// The exit code by which the game asks for an update.
inline constexpr int kWantsUpdateCode = 85;

// How a watched game ended: its exit code, or none when its end could not be asked for.
struct GameEnd {
  std::optional<int> code;
  bool wants_update() const { return code == kWantsUpdateCode; }
};

// Asks, without waiting, whether the game has ended: nothing while it runs.
using AskGame = std::function<std::optional<GameEnd>()>;

// Every 0.4 seconds of `clock`: accounts the play time when 60 seconds or more have passed since
// `point`, then asks. Once the game has ended, accounts the play time again and answers the end.
GameEnd watch_game(GameClock& clock, const std::filesystem::path& data_dir,
                   std::chrono::steady_clock::time_point point, const AskGame& ask);

}  // namespace vkt
