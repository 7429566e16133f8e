// SHA-256 on OpenSSL's EVP interface, which picks the processor's SHA instructions when it has
// them.
#include "common/sha256.hpp"

#include <openssl/evp.h>

#include <new>
#include <stdexcept>

namespace vkt {

namespace {

void check(int ok) {
  if (ok != 1) throw std::runtime_error("SHA-256 is not available");
}

}  // namespace

struct Sha256::State {
  struct Free {
    void operator()(EVP_MD_CTX* used) const { EVP_MD_CTX_free(used); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> context{EVP_MD_CTX_new()};
  bool started = false;

  // Started on first use, so that a digest taken over many files in a row costs one start each.
  EVP_MD_CTX* ready() {
    if (!started) {
      check(EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr));
      started = true;
    }
    return context.get();
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (!state_->context) throw std::bad_alloc();
}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::add(std::span<const std::byte> bytes) {
  check(EVP_DigestUpdate(state_->ready(), bytes.data(), bytes.size()));
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest;
  check(EVP_DigestFinal_ex(state_->ready(), digest.data(), nullptr));
  state_->started = false;
  return digest;
}

}  // namespace vkt
