/*
 * Parses release version text into three numbers and a pre-release flag, and compares two
 * versions. parse_version trims white space with version_text, drops leading "v"s, splits off a
 * pre-release tail at the first dash, then reads exactly three dot-separated numbers. is_newer
 * parses both sides and compares them; its one-argument form compares against the build's own
 * version.
 */
#include "update/version.hpp"

#include <tuple>

#include "build_info.hpp"

namespace vkt::update {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Accepts one optional leading '+'. The value is checked after each digit, so the 64-bit sum never
// grows past ten times the 32-bit bound and cannot overflow.
std::optional<std::uint32_t> parse_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool is_prerelease_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-';
}

}  // namespace

std::string_view version_text(std::string_view text) {
  while (!text.empty() && is_space(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_space(text.back()))
    text.remove_suffix(1);
  return text;
}

std::optional<Version> parse_version(std::string_view text) {
  text = version_text(text);
  while (!text.empty() && (text.front() == 'v' || text.front() == 'V'))
    text.remove_prefix(1);

  Version version;
  // The pre-release part begins at the first dash, so "1.2.3-rc-1" keeps "rc-1". Only its
  // characters are checked; the text itself is dropped.
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    std::string_view pre = text.substr(dash + 1);
    if (pre.empty()) return std::nullopt;
    for (char c : pre) {
      if (!is_prerelease_char(c)) return std::nullopt;
    }
    version.prerelease = true;
    text = text.substr(0, dash);
  }

  std::uint32_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = text.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
    auto number = parse_number(text.substr(0, dot));
    if (!number) return std::nullopt;
    *parts[i] = *number;
    text = i < 2 ? text.substr(dot + 1) : std::string_view();
  }
  return version;
}

bool is_newer(std::string_view candidate, std::string_view running) {
  auto a = parse_version(candidate);
  auto b = parse_version(running);
  if (!a || !b) return false;
  auto numbers = [](const Version& v) { return std::tie(v.major, v.minor, v.patch); };
  if (numbers(*a) != numbers(*b)) return numbers(*a) > numbers(*b);
  // With equal numbers, only a release beats a running pre-release: 1.2.3 is newer than
  // 1.2.3-beta, not the reverse, and two pre-releases with the same numbers never are.
  return !a->prerelease && b->prerelease;
}

bool is_newer(std::string_view candidate) {
  return is_newer(candidate, build::version);
}

}  // namespace vkt::update
