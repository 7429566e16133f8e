#include "launcher/bodies.hpp"

// Placeholder until this subsystem lands.
namespace vkt::bodies {

Answer rider_name(App&, const json&, Services&) { return std::unexpected("rider_name is not available yet"); }
Answer save_setting(App&, const json&, Services&) { return std::unexpected("save_setting is not available yet"); }
Answer settings_schema(App&, const json&, Services&) { return std::unexpected("settings_schema is not available yet"); }

}  // namespace vkt::bodies
