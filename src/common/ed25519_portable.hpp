// Ed25519 verification in portable C++ (a TweetNaCl port), for the systems whose crypto library
// has no Ed25519: Windows' CNG. ed25519.hpp chooses it there; on Linux it is built for the tests,
// which hold it against OpenSSL. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vkt::ed25519::portable {

// Whether `signature` is a valid Ed25519 signature of `message` under `public_key` (RFC 8032,
// with S below the group order).
bool verify(std::span<const std::uint8_t, 32> public_key, std::span<const std::byte> message,
            std::span<const std::uint8_t, 64> signature);

// The SHA-512 digest the verification uses, for the tests.
void sha512(std::span<const std::byte> message, std::span<std::uint8_t, 64> out);

}  // namespace vkt::ed25519::portable
