// Unpacking a downloaded package (a ZIP archive) into a folder. Blocks its thread.
#pragma once

#include <filesystem>

#include "update/install_failure.hpp"

namespace vkt::update {

// Extracts every entry below `folder`, keeping the archive's relative paths. An entry with an
// absolute path, a ".." step or a symbolic link is refused before anything is written, so a
// refused package leaves nothing. Executables stay executable; no other mode bits are taken.
InstallOutcome unpack_package(const std::filesystem::path& package,
                              const std::filesystem::path& folder);

}  // namespace vkt::update
