/*
 * Checks UTF-8 well-formedness and trims Unicode white space from the ends of a byte string.
 * Trimming matches a table holding the encoding of each White_Space character, one character per
 * step, and handles ASCII at the end without the table. Since only complete encodings match, a
 * stray byte stops the trim. Results are views into the input, so they last only as long as it
 * does.
 */
#include "launcher/game_text.hpp"

#include <array>

namespace vkt {

namespace {

// Every character with the White_Space property, UTF-8 encoded.
constexpr std::array<std::string_view, 25> kSpaces = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

// Gives the byte length of the first table entry that ends the bytes, or 0 when none does.
std::size_t space_at_end(std::string_view bytes) noexcept {
  for (std::string_view space : kSpaces) {
    if (bytes.ends_with(space)) return space.size();
  }
  return 0;
}

std::size_t space_at_start(std::string_view bytes) noexcept {
  for (std::string_view space : kSpaces) {
    if (bytes.starts_with(space)) return space.size();
  }
  return 0;
}

bool continuation(unsigned char byte) noexcept {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    // Example: E0 80 80 would encode a character that fits in two bytes, so after E0 the second
    // byte must be at least A0; ED A0 to ED BF would be surrogates, so after ED the high bound
    // drops to 9F.
    unsigned char low = 0x80;  // the allowed range of the second byte
    unsigned char high = 0xBF;
    // C0 and C1, which only begin overlong two-byte forms, fall to the else branch, as do F5 to FF
    // and lone continuation bytes.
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
      return false;
    }
    // Checked before any index, so a sequence cut off at the end fails instead of reading past the
    // view.
    if (bytes.size() - i < length) return false;
    auto second = static_cast<unsigned char>(bytes[i + 1]);
    if (second < low || second > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if (!continuation(static_cast<unsigned char>(bytes[i + k]))) return false;
    }
    i += length;
  }
  return true;
}

std::string_view trim_end_space(std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    auto last = static_cast<unsigned char>(bytes.back());
    if (last < 0x80) {
      // Most lines end in ASCII: a quick answer without the table.
      if (last != ' ' && (last < '\t' || last > '\r')) break;
      bytes.remove_suffix(1);
      continue;
    }
    std::size_t n = space_at_end(bytes);
    if (n == 0) break;
    bytes.remove_suffix(n);
  }
  return bytes;
}

std::string_view trim_space(std::string_view bytes) noexcept {
  // Each pass drops one whole white-space encoding from the front, and the loop stops at the first
  // byte that begins none.
  while (std::size_t n = space_at_start(bytes))
    bytes.remove_prefix(n);
  return trim_end_space(bytes);
}

}  // namespace vkt
