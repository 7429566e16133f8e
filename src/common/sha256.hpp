// SHA-256, the one digest of the launcher: the disc fingerprint, the update's package check and
// the tests. One Sha256 object belongs to one thread at a time; the free functions are pure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vkt {

using Sha256Digest = std::array<std::uint8_t, 32>;

// A running digest. add() as often as needed, then finish(); the object then starts afresh, so
// one object serves many digests in a row. Construction throws std::bad_alloc when the system's
// digest can't be had; add() and finish() throw std::runtime_error if it fails afterwards.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void add(std::span<const std::byte> bytes);
  void add(std::string_view bytes) { add(std::as_bytes(std::span(bytes.data(), bytes.size()))); }
  Sha256Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest of the bytes at once.
Sha256Digest sha256(std::string_view bytes);

// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(const Sha256Digest& digest);

// The digest from 64 hexadecimal digits of either case.
std::optional<Sha256Digest> sha256_from_hex(std::string_view text);

}  // namespace vkt
