// Text rules shared by the play time file and the run report: UTF-8 validity and Unicode white
// space at the ends of a text. Pure functions; any thread.
#pragma once

#include <string_view>

namespace vkt {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF.
bool is_valid_utf8(std::string_view bytes) noexcept;

// The bytes without the Unicode white space (the White_Space property) at their end. Only
// well-formed encodings of white space are removed, so the answer is the same as if invalid
// sequences had first been replaced by U+FFFD.
std::string_view trim_end_space(std::string_view bytes) noexcept;

// The same at both ends.
std::string_view trim_space(std::string_view bytes) noexcept;

}  // namespace vkt
