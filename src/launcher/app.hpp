// The launcher state, created once at start-up and shared by every command, the game's watcher
// and the window's focus handler. Paths and flags never change after start-up; the game process
// is guarded by `game_mutex`, the release found by `release_mutex`; the counters are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

#include "launcher/game_clock.hpp"
#include "platform/process.hpp"
#include "update/release.hpp"

namespace vkt {

struct App {
  std::filesystem::path game_dir;
  std::filesystem::path data_dir;
  std::optional<std::filesystem::path> bundle;  // the macOS .app folder we run from
  bool installed = false;                       // installed.txt was a file at start
  // Set by start-up when it put back the version before a new build whose trial was cut short
  // while this program was that build: the program to start again instead of going on.
  std::optional<std::filesystem::path> restart;

  std::mutex game_mutex;
  std::optional<platform::Child> game;  // guarded by game_mutex

  // What the last check_update that got an answer found (nothing when it found no build):
  // install_update installs only that release.
  std::mutex release_mutex;
  std::optional<update::Release> found_release;  // guarded by release_mutex

  std::atomic<std::uint64_t> disc_generation{0};
  std::atomic<bool> minimize{false};

  // What game runs are timed by; tests put their own clock here before the first play.
  GameClock* clock = &system_game_clock();
};

}  // namespace vkt
