#include "launcher/bodies.hpp"

// Placeholder until this subsystem lands.
namespace vkt::bodies {

Answer check_update(App&, const json&, Services&) { return std::unexpected("check_update is not available yet"); }
Answer install_update(App&, const json&, Services&) { return std::unexpected("install_update is not available yet"); }

}  // namespace vkt::bodies
