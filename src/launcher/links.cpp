#include "launcher/bodies.hpp"

// Placeholder until this subsystem lands.
namespace vkt::bodies {

Answer open_link(App&, const json&, Services&) { return std::unexpected("open_link is not available yet"); }
Answer open_folder(App&, const json&, Services&) { return std::unexpected("open_folder is not available yet"); }

}  // namespace vkt::bodies
