// Unpacking a downloaded package (a ZIP archive) into a folder, through the project's own ZIP
// reader on every system. Blocks its thread.
#pragma once

#include <filesystem>

#include "update/install_failure.hpp"

namespace vkt::update {

// Extracts every entry below `folder`, keeping the archive's relative paths. Every entry is
// checked before anything is written (an absolute path, a ".." step, a drive, a device name, a
// symbolic link, an encrypted entry or an unknown method refuses the whole package), so a refused
// package leaves nothing. Each entry's length and CRC-32 are checked as it is written.
// Executables made on Unix stay executable; no other mode bits are taken. A package whose entries
// declare more bytes than the disk of `folder` has free is refused before anything is written.
InstallOutcome unpack_package(const std::filesystem::path& package,
                              const std::filesystem::path& folder);

}  // namespace vkt::update
