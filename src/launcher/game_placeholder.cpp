// Placeholder until game runs land.
#include "launcher/game.hpp"

namespace vkt {

// Refuses every start with the same text, so PLAY answers an error and nothing is spawned.
std::expected<platform::Child, std::string> start_game(const App&) {
  return std::unexpected("not built");
}
// No file is read, so the total is always 0, and accounting writes nothing.
std::uint64_t read_play_time(const std::filesystem::path&) { return 0; }
void account_play_time(const std::filesystem::path&, std::chrono::steady_clock::time_point&,
                       std::chrono::steady_clock::time_point) {}
void on_focus_change(App&, bool, Services&) {}

}  // namespace vkt
