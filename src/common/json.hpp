// JSON as the launcher writes it: members keep their insertion order, dumps are compact, and
// invalid UTF-8 is replaced instead of thrown on.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace vkt {

using json = nlohmann::ordered_json;

inline std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace vkt
