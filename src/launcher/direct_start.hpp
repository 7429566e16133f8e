// The direct start (--play): the game runs without the launcher's window.
#pragma once

#include <optional>

#include "launcher/app.hpp"

namespace vkt {

// Starts and watches the game when everything is in place. Answers the exit code when the
// process should end now, or nothing when start-up should go on and open the window.
std::optional<int> direct_start(App& app);

}  // namespace vkt
