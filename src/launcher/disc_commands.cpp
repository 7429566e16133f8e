#include "launcher/bodies.hpp"

// Placeholder until this subsystem lands.
namespace vkt::bodies {

Answer pick_disc(App&, const json&, Services&) { return std::unexpected("pick_disc is not available yet"); }
Answer check_disc(App&, const json&, Services&) { return std::unexpected("check_disc is not available yet"); }

}  // namespace vkt::bodies
