#include "launcher/direct_start.hpp"

namespace vkt {

// Placeholder until the direct start lands: the window opens as for a plain start.
std::optional<int> direct_start(App&) { return std::nullopt; }

}  // namespace vkt
