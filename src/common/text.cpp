#include "common/text.hpp"

#include <array>
#include <cstdint>
#include <limits>

namespace vkt {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Every White_Space character above ASCII, UTF-8 encoded. Each starts with a lead byte, never a
// continuation byte, so a match at either end is a whole character of the text.
constexpr std::array<std::string_view, 19> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

bool is_ascii_space(char c) noexcept {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Length of the white space character the bytes start with, or 0.
std::size_t space_at_front(std::string_view bytes) noexcept {
  if (bytes.empty()) return 0;
  if (is_ascii_space(bytes.front())) return 1;
  for (std::string_view space : kWideSpaces) {
    if (bytes.starts_with(space)) return space.size();
  }
  return 0;
}

std::size_t space_at_back(std::string_view bytes) noexcept {
  if (bytes.empty()) return 0;
  // Most texts end in ASCII: answered without the table.
  if (static_cast<unsigned char>(bytes.back()) < 0x80) return is_ascii_space(bytes.back()) ? 1 : 0;
  for (std::string_view space : kWideSpaces) {
    if (bytes.ends_with(space)) return space.size();
  }
  return 0;
}

// Length of the valid sequence the bytes start with, or 0 with `bad` set to the length of its
// maximal subpart (the bytes one U+FFFD replaces).
std::size_t sequence_length(std::string_view bytes, std::size_t& bad) noexcept {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  std::uint8_t lead = byte(0);
  bad = 1;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80;  // the allowed range of the second byte
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return 0;
    std::uint8_t next = byte(i);
    std::uint8_t lo = i == 1 ? low : 0x80;
    std::uint8_t hi = i == 1 ? high : 0xBF;
    if (next < lo || next > hi) return 0;
    bad = i + 1;
  }
  return length;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    std::size_t bad = 0;
    std::size_t n = sequence_length(bytes, bad);
    if (n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

std::string valid_utf8(std::string_view bytes) {
  // Nearly every text is already valid: one copy, no rebuilding.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  while (!bytes.empty()) {
    std::size_t bad = 0;
    std::size_t n = sequence_length(bytes, bad);
    if (n == 0) {
      out += kReplacement;
      bytes.remove_prefix(bad);
    } else {
      out.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
    }
  }
  return out;
}

std::string_view trim_white_space(std::string_view bytes) noexcept {
  while (std::size_t n = space_at_front(bytes))
    bytes.remove_prefix(n);
  return trim_end_white_space(bytes);
}

std::string_view trim_end_white_space(std::string_view bytes) noexcept {
  while (std::size_t n = space_at_back(bytes))
    bytes.remove_suffix(n);
  return bytes;
}

namespace {

template <class IsSpace>
std::string_view trim_bytes(std::string_view text, IsSpace is_space) noexcept {
  while (!text.empty() && is_space(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_space(text.back()))
    text.remove_suffix(1);
  return text;
}

}  // namespace

std::string_view trim_line_space(std::string_view text) noexcept {
  return trim_bytes(text, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

std::string_view trim_ascii_space(std::string_view text) noexcept {
  return trim_bytes(text, is_ascii_space);
}

std::string lower_ascii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    c = ascii_lower(c);
  return lower;
}

std::optional<std::uint64_t> parse_whole_number(std::string_view text) noexcept {
  if (text.empty()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::filesystem::path with_old(const std::filesystem::path& path) {
  std::filesystem::path old = path;
  old += ".old";
  return old;
}

}  // namespace vkt
