#include "platform/registry.hpp"

namespace vkt::platform {

// Linux and macOS keep no uninstall entry: package managers and bundles carry their own versions.
void set_installed_version(std::string_view) {}

}  // namespace vkt::platform
