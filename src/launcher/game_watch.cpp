/*
 * Loops sleeping 400 ms, accounting play time once a minute has passed since point and asking the
 * game on each turn. account_play_time moves point forward by the seconds it records, so no time
 * is counted twice.
 */
#include "launcher/game_watch.hpp"

#include "launcher/play_time.hpp"

namespace vkt {

using namespace std::chrono_literals;

namespace {

constexpr auto kPollEvery = 400ms;
constexpr auto kAccountEvery = 60s;

}  // namespace

GameEnd watch_game(GameClock& clock, const std::filesystem::path& data_dir,
                   std::chrono::steady_clock::time_point point, const AskGame& ask) {
  for (;;) {
    clock.sleep_for(kPollEvery);
    if (auto now = clock.now(); now - point >= kAccountEvery) {
      account_play_time(data_dir, point, now);
    }
    if (auto end = ask()) {
      // This last accounting adds the seconds since the previous write, so a run shorter than 60 s
      // still counts.
      account_play_time(data_dir, point, clock.now());
      return *end;
    }
  }
}

}  // namespace vkt
