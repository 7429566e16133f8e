#include "launcher/bodies.hpp"

// Placeholder until this subsystem lands.
namespace vkt::bodies {

Answer server_status(App&, const json&, Services&) { return std::unexpected("server_status is not available yet"); }

}  // namespace vkt::bodies
