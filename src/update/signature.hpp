// The package's Ed25519 signature, checked after its SHA-256 and before anything is unpacked, by
// a launcher built with the project's release key (Sources::public_key). Blocks its thread.
#pragma once

#include <cstdint>
#include <filesystem>

#include "update/install_failure.hpp"
#include "update/release.hpp"

namespace vkt::update {

// The largest package whose signature is checked: pure Ed25519 reads the whole message, so the
// package is read back into memory once (packages are tens of MB).
inline constexpr std::uint64_t kMaxSignedPackage = std::uint64_t{512} << 20;

// Done when the sources ask for no signature, or when the release's signature (its base64 text,
// else the text at its signature_url) is a valid signature of the package file's bytes under the
// sources' key; otherwise the player's sentence and the detail for the launcher log.
InstallOutcome check_signature(const Release& release, const std::filesystem::path& package,
                               const Sources& sources);

}  // namespace vkt::update
