// The settings library's schema and values object as the JSON the page gets: compact, members in
// table order. Any thread.
#pragma once

#include <optional>
#include <string_view>

#include "common/json.hpp"

namespace vkt {

// The array that settings_schema answers: per setting its key, default, choices as [value, label]
// pairs and its input rule or null. Built once.
const json& schema_json();

// The values object: every setting's key with its effective value in the settings text; no text
// means nothing was read.
json values_json(std::optional<std::string_view> settings_text);

}  // namespace vkt
