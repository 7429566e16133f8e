// The clock and the sleep that game runs are timed by, replaceable so that tests need not wait
// for minutes. Any thread may call them; a replacement must allow that too.
#pragma once

#include <chrono>

namespace vkt {

class GameClock {
 public:
  virtual ~GameClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep_for(std::chrono::steady_clock::duration span) = 0;
};

// The system's steady clock and a real sleep; lives as long as the process.
GameClock& system_game_clock();

}  // namespace vkt
