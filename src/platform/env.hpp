// The process environment. Safe to call from any thread as long as nobody sets variables,
// which the launcher never does after start-up.
#pragma once

#include <optional>
#include <string>

namespace vkt::platform {

// The variable's value, or nothing when it is not set. An empty value is a value.
std::optional<std::string> get_env(const char* name);

}  // namespace vkt::platform
