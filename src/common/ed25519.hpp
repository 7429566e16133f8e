// Ed25519 signatures of release packages: the one check, and the base64 text in which keys and
// signatures travel. OpenSSL on Linux; a portable verifier (ed25519_portable.hpp) on Windows,
// whose CNG has no Ed25519. Pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vkt::ed25519 {

using PublicKey = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;

// Whether `signature` is a valid Ed25519 signature of `message` under `public_key`.
bool verify(const PublicKey& public_key, std::span<const std::byte> message,
            const Signature& signature);

// Standard base64 (RFC 4648, with its padding) to bytes; none for any other text. Blanks and
// line breaks around the text are allowed (a .sig file ends with a line feed).
std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text);
std::string to_base64(std::span<const std::uint8_t> bytes);

// A key or a signature from its base64 text; none when the text is not base64 of exactly 32 or
// 64 bytes.
std::optional<PublicKey> public_key_from_base64(std::string_view text);
std::optional<Signature> signature_from_base64(std::string_view text);

}  // namespace vkt::ed25519
