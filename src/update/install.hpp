// Installing a release, as ordered steps: make the download folder, download the package while
// proving its SHA-256, unpack it, put the new files beside the game (or replace the bundle), and
// record the names in update-files.txt. Runs on one worker thread at a time per install; blocks.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/file_lock.hpp"
#include "update/install_failure.hpp"
#include "update/release.hpp"

namespace vkt::update {

// What an install replaces, taken from the launcher state.
struct Place {
  std::filesystem::path game_dir;
  std::filesystem::path data_dir;
  std::optional<std::filesystem::path> bundle;  // the macOS .app we run from
  bool installed = false;                       // tell the system's program list the version
  // Keep the replaced files and the journal (state "trying") for a trial of the new build
  // (update/trial.hpp) instead of ending the install; not for a bundle.
  bool trial = false;
};

// Downloads, verifies and installs the release. With `progress`, reports at most once per
// 256 KiB and at the end. The download folder is gone afterwards, whatever happened; when a step
// fails, what the steps before it did to the bundle is undone, last first.
InstallOutcome install_release(const Place& place, const Release& release,
                               const Sources& sources = {}, const Progress& progress = {});

// The install lock (update/install_journal.hpp) for an install, or the player's sentence when
// another launcher holds it or it can't be made.
std::expected<platform::FileLock, InstallFailure> lock_for_install(
    const std::filesystem::path& data_dir);

// install_release for a caller that already holds the install lock.
InstallOutcome install_release_locked(const Place& place, const Release& release,
                                      const Sources& sources = {}, const Progress& progress = {});

}  // namespace vkt::update
