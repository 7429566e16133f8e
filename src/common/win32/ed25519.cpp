// Windows' CNG has no Ed25519: the portable verifier does the work.
#include "common/ed25519.hpp"
#include "common/ed25519_portable.hpp"

namespace vkt::ed25519 {

bool verify(const PublicKey& public_key, std::span<const std::byte> message,
            const Signature& signature) {
  return portable::verify(public_key, message, signature);
}

}  // namespace vkt::ed25519
