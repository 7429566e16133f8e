/*
 * Command bodies for PLAY and stopping the game: each forwards to the game functions and answers
 * null, or PLAY's error text when it fails.
 */
#include "launcher/bodies.hpp"
#include "launcher/game.hpp"

namespace vkt::bodies {

Answer play(App& app, const json&, Services& services) {
  if (auto started = play_game(app, services); !started) return std::unexpected(started.error());
  return nullptr;
}

Answer stop_game(App& app, const json&, Services&) {
  vkt::stop_game(app);
  return nullptr;
}

}  // namespace vkt::bodies
