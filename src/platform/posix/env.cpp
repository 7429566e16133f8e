/*
 * Reads one environment variable, keeping an unset variable apart from one set to empty.
 */
#include "platform/env.hpp"

#include <cstdlib>

namespace vkt::platform {

std::optional<std::string> get_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace vkt::platform
