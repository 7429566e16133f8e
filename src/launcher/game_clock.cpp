/*
 * Supplies the real clock: the steady clock's time and a real sleep of the calling thread, both
 * from one function-local static shared by every caller.
 */
#include "launcher/game_clock.hpp"

#include <thread>

namespace vkt {

namespace {

class SystemGameClock final : public GameClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::steady_clock::duration span) override {
    std::this_thread::sleep_for(span);
  }
};

}  // namespace

GameClock& system_game_clock() {
  static SystemGameClock clock;
  return clock;
}

}  // namespace vkt
