/*
 * Converts between standard base64 text and bytes, and parses 32-byte public keys and 64-byte
 * signatures from that text. from_base64 trims blanks at both ends, then decodes groups of four
 * characters through the alphabet. It rejects any length, padding or leftover bits that would let
 * two texts decode to one byte string. to_base64 pads output to whole groups, and the key and
 * signature parsers decode and then demand an exact byte count.
 */
#include "common/ed25519.hpp"

#include <algorithm>

namespace vkt::ed25519 {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Only these four are trimmed, and only at the ends; a blank inside the text fails the alphabet
// lookup.
bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> exactly(std::string_view text) {
  auto bytes = from_base64(text);
  // A key's 32 bytes come from 44 characters ending in one '=', and a signature's 64 bytes from 88
  // ending in "==".
  if (!bytes || bytes->size() != N) return std::nullopt;
  std::array<std::uint8_t, N> out;
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  while (!text.empty() && blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && blank(text.back()))
    text.remove_suffix(1);
  // Unpadded text whose length is not a multiple of 4 is refused. Empty text passes and decodes to
  // no bytes.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // At most two '=' count as padding; a third stays in the data and fails the alphabet lookup.
  while (padding < 2 && text.size() > padding && text[text.size() - 1 - padding] == '=')
    ++padding;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    auto value = kAlphabet.find(text[i]);
    if (value == std::string_view::npos) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    if (++count == 4) {
      out.push_back(static_cast<std::uint8_t>(bits >> 16));
      out.push_back(static_cast<std::uint8_t>(bits >> 8));
      out.push_back(static_cast<std::uint8_t>(bits));
      bits = 0;
      count = 0;
    }
  }
  // The last group: 2 or 3 characters before the padding, whose unused low bits must be zero
  // so that one text means one byte string.
  if (count == 2) {
    // For example, "QQ==": Q is 16, so bits = 16<<6 | 16 = 1040, whose low 4 bits are zero, giving
    // the byte 1040>>4 = 65.
    if ((bits & 0xf) != 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(bits >> 4));
  } else if (count == 3) {
    if ((bits & 0x3) != 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(bits >> 10));
    out.push_back(static_cast<std::uint8_t>(bits >> 2));
  } else if (count != 0 || padding != 0) {
    return std::nullopt;
  }
  return out;
}

std::string to_base64(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t bits = std::uint32_t{bytes[i]} << 16;
    if (n > 1) bits |= std::uint32_t{bytes[i + 1]} << 8;
    if (n > 2) bits |= bytes[i + 2];
    // n bytes give n+1 characters, then '=' up to four. For example, the single byte 0x41 gives
    // (0x41>>2)=16 and (0x410&63)=16, so the output is "QQ==".
    for (std::size_t k = 0; k < 4; ++k)
      out += k <= n ? kAlphabet[(bits >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

std::optional<PublicKey> public_key_from_base64(std::string_view text) {
  return exactly<32>(text);
}

std::optional<Signature> signature_from_base64(std::string_view text) {
  return exactly<64>(text);
}

}  // namespace vkt::ed25519
