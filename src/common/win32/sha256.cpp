// SHA-256 on Windows' own BCrypt, which uses the processor's SHA instructions when it has them.
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <new>
#include <stdexcept>

#include "common/sha256.hpp"

namespace vkt {

namespace {

void check(NTSTATUS status) {
  if (!BCRYPT_SUCCESS(status)) throw std::runtime_error("SHA-256 is not available");
}

// The algorithm provider is opened once for the whole process and never closed; BCrypt lets
// every thread share its handle.
BCRYPT_ALG_HANDLE provider() {
  static BCRYPT_ALG_HANDLE handle = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!BCRYPT_SUCCESS(
            BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      throw std::bad_alloc();
    }
    return opened;
  }();
  return handle;
}

}  // namespace

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;

  // Started on first use, so that a digest taken over many files in a row costs one start each.
  BCRYPT_HASH_HANDLE ready() {
    if (hash == nullptr) check(BCryptCreateHash(provider(), &hash, nullptr, 0, nullptr, 0, 0));
    return hash;
  }
  void close() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    hash = nullptr;
  }
  ~State() { close(); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  provider();
}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::add(std::span<const std::byte> bytes) {
  BCRYPT_HASH_HANDLE hash = state_->ready();
  // BCryptHashData takes at most 4 GiB - 1 at a time.
  while (!bytes.empty()) {
    std::size_t piece = std::min<std::size_t>(bytes.size(), 0x40000000u);
    check(BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<std::byte*>(bytes.data())),
                         static_cast<ULONG>(piece), 0));
    bytes = bytes.subspan(piece);
  }
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest;
  NTSTATUS status = BCryptFinishHash(state_->ready(), digest.data(), digest.size(), 0);
  state_->close();
  check(status);
  return digest;
}

}  // namespace vkt
