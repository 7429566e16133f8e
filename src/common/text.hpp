// UTF-8 validity and repair, and Unicode white space at the ends of a text, for the settings,
// disc and launcher code. Pure functions: any thread.
#pragma once

#include <string>
#include <string_view>

namespace vkt {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF.
bool is_valid_utf8(std::string_view bytes) noexcept;

// The bytes with every invalid sequence replaced by U+FFFD, one per maximal subpart: a lead byte
// and the continuation bytes that could still have completed it count as one.
std::string valid_utf8(std::string_view bytes);

// The bytes without the Unicode white space (the White_Space property) at both ends. Only
// well-formed encodings of white space are removed, so the answer is the same as if invalid
// sequences had first been replaced by U+FFFD.
std::string_view trim_white_space(std::string_view bytes) noexcept;

// The same at the end only.
std::string_view trim_end_white_space(std::string_view bytes) noexcept;

}  // namespace vkt
