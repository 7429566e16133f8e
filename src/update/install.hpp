// Installing a release: download into the download folder while proving its SHA-256, unpack it,
// put the new files beside the game (or replace the bundle or AppImage), record the names in
// update-files.txt. Runs on one worker thread at a time per install; blocks.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "update/release.hpp"

namespace vkt::update {

// What an install replaces, taken from the launcher state.
struct Place {
  std::filesystem::path game_dir;
  std::filesystem::path data_dir;
  std::optional<std::filesystem::path> bundle;    // the macOS .app we run from
  std::optional<std::filesystem::path> appimage;  // the AppImage file we run from
  bool installed = false;                         // tell the system's program list the version
};

// A failed install: the player's sentence and the detail for the launcher log.
struct InstallFailure {
  std::string player;
  std::string detail;
};

// Bytes received so far and the total expected (0 when unknown).
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Downloads, verifies and installs the release. With `progress`, reports at most once per
// 256 KiB and at the end. The download folder is gone afterwards, whatever happened.
std::expected<void, InstallFailure> install_release(const Place& place, const Release& release,
                                                    const Sources& sources = {},
                                                    const Progress& progress = {});

// Downloads the release's package into `file`, digesting it while it is written, and checks the
// digest against the release's sha256.
std::expected<void, InstallFailure> download_package(const Release& release,
                                                     const std::filesystem::path& file,
                                                     const Sources& sources = {},
                                                     const Progress& progress = {});

// Names an update never replaces: the player's settings, logs and disc check.
bool never_replaced(std::string_view name);

}  // namespace vkt::update
