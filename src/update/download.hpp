// Downloading a release's package: the bytes go to the file and through SHA-256 in 256 KiB
// pieces, so the package is read once, and the digest must be the release's. Blocks its thread.
#pragma once

#include <filesystem>

#include "update/install_failure.hpp"
#include "update/release.hpp"

namespace vkt::update {

// Downloads the release's url into `file` (created, or emptied) and checks its digest against
// the release's sha256. With `progress`, reports after a piece when the total is reached or
// 256 KiB or more have come since the last report.
InstallOutcome download_package(const Release& release, const std::filesystem::path& file,
                                const Sources& sources = {}, const Progress& progress = {});

}  // namespace vkt::update
