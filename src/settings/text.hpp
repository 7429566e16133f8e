// JSON string escaping for the settings library's hand-built JSON. Pure functions: any thread.
// The byte-level text helpers it shares with the rest live in common/text.hpp.
#pragma once

#include <string>
#include <string_view>

namespace vkt::settings {

// Appends the text as a JSON string: quotes, backslashes, \t \n \r, other controls as \u00XX.
void append_json_string(std::string& out, std::string_view text);

}  // namespace vkt::settings
