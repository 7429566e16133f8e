// Putting an unpacked release in place of the running one: the game folder's files, or the whole
// macOS bundle. Blocks its thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "update/install_failure.hpp"

namespace vkt::update {

// Names an update never replaces: the player's settings, logs and disc check.
bool never_replaced(std::string_view name);

// Puts the files of the unpacked package's game folder (its first folder holding vkt.exe) in place
// of the game folder's, and adds their names to update-files.txt. Each new file is written whole
// beside its target and renamed in; the file it replaces goes aside as its name + ".old" (a
// running program can be renamed, not written over) and stays until the next start. A journal in
// the data folder lets the next start finish or undo a replacement cut short; a failure undoes
// what was done, so the game folder is wholly the old version or wholly the new one. With
// `keep_for_trial` the journal stays, in the state "trying", and every ".old" file with it (the
// old update-files.txt too), so that a new build that fails its trial can be undone.
InstallOutcome replace_files(const std::filesystem::path& unpacked,
                             const std::filesystem::path& game_dir,
                             const std::filesystem::path& data_dir, bool keep_for_trial = false);

// The bundle replacement, in the steps the install runs in order and undoes in reverse.
//
// The new bundle: the first entry of `unpacked` holding Contents/MacOS/vkt.exe. Fails when there
// is none, or when macOS runs `bundle` from a read-only copy.
std::expected<std::filesystem::path, InstallFailure> new_bundle(
    const std::filesystem::path& unpacked, const std::filesystem::path& bundle);
// Renames the running bundle to its name + ".old" (an older one of that name is removed first).
InstallOutcome move_bundle_aside(const std::filesystem::path& bundle);
// Undoes move_bundle_aside.
void move_bundle_back(const std::filesystem::path& bundle);
// Moves (or else copies) the new bundle to the running bundle's path; a failed copy removes what
// it copied.
InstallOutcome put_bundle_in_place(const std::filesystem::path& fresh,
                                   const std::filesystem::path& bundle);

}  // namespace vkt::update
