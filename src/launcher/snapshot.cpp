#include "launcher/bodies.hpp"

// Placeholder until this subsystem lands.
namespace vkt::bodies {

Answer snapshot(App&, const json&, Services&) { return std::unexpected("snapshot is not available yet"); }

}  // namespace vkt::bodies
