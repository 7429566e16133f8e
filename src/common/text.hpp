// Text helpers for the settings, disc, update and launcher code: UTF-8 validity and repair, white
// space at the ends of a text, ASCII case, whole numbers and the ".old" name. Pure functions: any
// thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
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

// The text without spaces, tabs, carriage returns and line feeds (only these four) at both ends:
// the line syntax of the settings file and of HTTP headers.
std::string_view trim_line_space(std::string_view text) noexcept;

// The text without ASCII white space (space, tab, line feed, vertical tab, form feed, carriage
// return) at both ends.
std::string_view trim_ascii_space(std::string_view text) noexcept;

// The letter in lower case when it is an ASCII capital; any other byte unchanged.
constexpr char ascii_lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The text with its ASCII capitals in lower case; every other byte unchanged.
std::string lower_ascii(std::string_view text);

// Equal when ASCII capitals are taken as their lower case; other bytes must match exactly.
constexpr bool equals_ignoring_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The value of a text made only of ASCII digits (at least one; no sign, no blanks) when it fits
// 64 bits; nothing otherwise.
std::optional<std::uint64_t> parse_whole_number(std::string_view text) noexcept;

// The path with ".old" added to its name: where a file in use is moved aside to be replaced.
std::filesystem::path with_old(const std::filesystem::path& path);

}  // namespace vkt
