// The system's list of installed programs (the Windows uninstall entry). Any thread; blocks
// while the system's tool runs.
#pragma once

#include <string_view>

namespace vkt::platform {

// Tells the uninstall entry of an installed copy its new version. Its outcome is not looked at;
// off Windows there is no such entry and this does nothing.
void set_installed_version(std::string_view version);

}  // namespace vkt::platform
