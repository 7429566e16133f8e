// What the parts of an install answer: done, or the player's sentence with the detail for the
// launcher log; and how a download reports its progress.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

namespace vkt::update {

// A failed install: the player's sentence and the detail for the launcher log.
struct InstallFailure {
  std::string player;
  std::string detail;
};

using InstallOutcome = std::expected<void, InstallFailure>;

// The failure whose sentence is "Update failed: " followed by its detail.
inline InstallFailure install_failure(std::string detail) {
  return InstallFailure{"Update failed: " + detail, std::move(detail)};
}

// Bytes received so far and the total expected (0 when unknown).
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

}  // namespace vkt::update
