// UTF-8 repair for names and texts read off a disc image. Pure function: any thread.
#pragma once

#include <string>
#include <string_view>

namespace vkt::disc {

// The bytes with every invalid UTF-8 sequence replaced by U+FFFD (one per maximal subpart).
std::string valid_utf8(std::string_view bytes);

}  // namespace vkt::disc
