// Ed25519 on OpenSSL's EVP interface (one-shot: pure Ed25519 reads the message twice).
#include <openssl/evp.h>

#include <memory>

#include "common/ed25519.hpp"

namespace vkt::ed25519 {

bool verify(const PublicKey& public_key, std::span<const std::byte> message,
            const Signature& signature) {
  // The raw 32-byte key becomes an EVP key; if OpenSSL refuses it, the answer is false, as for a
  // bad signature.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()),
      EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  // No digest is named: Ed25519 takes none and hashes inside EVP_DigestVerify.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return false;
  }
  // Only a return of exactly 1 counts as valid; 0 and negative error codes both give false.
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

}  // namespace vkt::ed25519
