// The journal of a file replacement, so that one cut short (the launcher killed, the power lost)
// is finished or undone at the next start, and the lock that lets one launcher at a time install
// or tidy. Both live beside the download folder in the data folder: vkt-update-journal.txt and
// vkt-update.lock. Any thread; the caller holds the install lock around everything here.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_lock.hpp"
#include "platform/files.hpp"

namespace vkt::update {

enum class JournalState {
  preparing,  // new files are being written beside their targets: undo
  applying,   // every new file is whole beside its target: finish
  undoing,    // the replacement failed: undo
  trying,     // the new version is in place and on trial; its ".old" files wait (update/trial.hpp)
};

// One file of the replacement: game folder/name. The new bytes wait in its temporary file
// (temporary_of) until they are renamed in; when a file of that name was there (`had_old`), it is
// renamed to its name + ".old" first and is what an undo brings back.
struct JournalEntry {
  std::string name;
  bool had_old = false;
};

struct Journal {
  JournalState state = JournalState::preparing;
  std::filesystem::path game_dir;
  std::vector<JournalEntry> entries;
};

// data folder/vkt-update-journal.txt
std::filesystem::path journal_path(const std::filesystem::path& data_dir);

// Where a new file waits beside its target: its name + ".vkt-new".
std::filesystem::path temporary_of(const std::filesystem::path& target);

// Writes the journal whole and flushed to the disk (the old one or the new one survives a cut).
platform::FileResult<void> write_journal(const std::filesystem::path& data_dir,
                                         const Journal& journal);

// Removes the journal: the replacement is over.
void remove_journal(const std::filesystem::path& data_dir);

// The journal; nothing when there is none, or when it is not one this launcher wrote (a name
// that would leave the game folder or name a player's file makes it so).
std::optional<Journal> read_journal(const std::filesystem::path& data_dir);

// Puts every new file in place, in order: the file there goes aside as name + ".old", then the
// temporary file is renamed to the name. Entries already in place are passed over, so running it
// again after a cut finishes the work. The first failure stops it, naming the file.
platform::FileResult<void> roll_forward(const Journal& journal, std::string& failed_name);

// Undoes the replacement: every ".old" file goes back to its name, new files that had no older
// one and every temporary file are removed. Whether nothing is left to undo.
bool roll_back(const Journal& journal);

// data folder/vkt-update-started.txt: a new build on trial writes it once it has started.
std::filesystem::path trial_proof_path(const std::filesystem::path& data_dir);

// Whether a journal, or a temporary file of one, is in the data folder.
bool journal_present(const std::filesystem::path& data_dir);

// At start: finishes a replacement that had every new file whole, undoes one that did not, and
// removes the journal once the game folder is wholly one version. A trial whose launcher is gone
// (it held the install lock, which the caller now has) keeps the new version when the new build
// proved it started, and else puts the old one back. Whether the game folder is
// settled: false while a journal (of this game folder) still needs the ".old" files.
bool settle_install(const std::filesystem::path& game_dir, const std::filesystem::path& data_dir);

// Takes the install lock (data folder/vkt-update.lock) without waiting: nothing when another
// launcher holds it.
platform::FileResult<std::optional<platform::FileLock>> take_install_lock(
    const std::filesystem::path& data_dir);

}  // namespace vkt::update
