#include "settings/text.hpp"

namespace vkt::settings {

namespace {

bool is_line_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::string_view trim_line_space(std::string_view text) noexcept {
  while (!text.empty() && is_line_space(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_line_space(text.back()))
    text.remove_suffix(1);
  return text;
}

}  // namespace vkt::settings
