#include "launcher/bodies.hpp"

// Placeholder until this subsystem lands.
namespace vkt::bodies {

Answer play(App&, const json&, Services&) { return std::unexpected("play is not available yet"); }
Answer stop_game(App&, const json&, Services&) { return std::unexpected("stop_game is not available yet"); }

}  // namespace vkt::bodies
