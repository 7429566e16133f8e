// Downloading a release's package: the bytes go to the file and through SHA-256 in 256 KiB
// pieces, so the package is read once, and the digest must be the release's. A download cut
// part-way asks for the rest (a Range request, If-Range on the first answer's ETag or date) a few
// times, with a growing pause. Blocks its thread.
#pragma once

#include <filesystem>

#include "update/install_failure.hpp"
#include "update/release.hpp"

namespace vkt::update {

// Downloads the release's url into `file` (created, or emptied) and checks the whole file's
// digest against the release's sha256. A cut connection, a stalled read, a server error (5xx),
// or a refused or unreachable server once the download has begun, tries again after each of
// `sources.download_pauses`: from where the file stopped when the server sends just the rest of
// the same file, else from the start. The failure is the last attempt's; its detail lists every
// attempt. With `progress`, reports after a piece when the total is reached or 256 KiB or more
// have come since the last report; the bytes done go back only when the download starts over.
InstallOutcome download_package(const Release& release, const std::filesystem::path& file,
                                const Sources& sources = {}, const Progress& progress = {});

}  // namespace vkt::update
