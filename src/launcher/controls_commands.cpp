#include "launcher/bodies.hpp"

// Placeholder until this subsystem lands.
namespace vkt::bodies {

Answer controls_edit(App&, const json&, Services&) { return std::unexpected("controls_edit is not available yet"); }
Answer controls_state(App&, const json&, Services&) { return std::unexpected("controls_state is not available yet"); }
Answer controls_schema(App&, const json&, Services&) { return std::unexpected("controls_schema is not available yet"); }

}  // namespace vkt::bodies
