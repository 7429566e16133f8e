// Byte-level text helpers of the settings library: ASCII case folding and line space trimming.
// Pure functions: any thread.
#pragma once

#include <string>
#include <string_view>

namespace vkt::settings {

constexpr char ascii_lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool equals_ignoring_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Removes spaces, tabs, carriage returns and line feeds (only these four) from both ends: the
// line syntax of the settings file. Unicode white space is vkt::trim_white_space.
std::string_view trim_line_space(std::string_view text) noexcept;

}  // namespace vkt::settings
