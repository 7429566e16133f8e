#include "settings/rider_name.hpp"

namespace vkt::settings {

std::string clean_rider_name(std::string_view typed) {
  std::string kept;
  // Bytes above 0x7F belong to characters outside ASCII, none of which the rule allows.
  for (char c : typed) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (kNameLetters.find(c) == std::string_view::npos) continue;
    kept += c;
    if (kept.size() == static_cast<std::size_t>(kNameMax)) break;
  }
  std::size_t first = kept.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  std::size_t last = kept.find_last_not_of(' ');
  return kept.substr(first, last - first + 1);
}

}  // namespace vkt::settings
