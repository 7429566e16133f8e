// The rider name rule: which characters a rider name may hold and how many.
#pragma once

#include <string>
#include <string_view>

namespace vkt::settings {

inline constexpr std::string_view kNameLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -";
inline constexpr int kNameMax = 12;
inline constexpr std::string_view kNameHint = "Up to 12 letters, digits, spaces or dashes.";

// Whatever was typed, turned into the name to save (may be empty).
std::string clean_rider_name(std::string_view typed);

}  // namespace vkt::settings
