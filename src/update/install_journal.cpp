#include "update/install_journal.hpp"

#include <string_view>

#include "common/path_text.hpp"
#include "common/text.hpp"
#include "update/replace.hpp"

namespace vkt::update {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFirstLine = "vkt-update-journal 1";
// A journal names each file once; far more than any release holds.
constexpr std::size_t kReadLimit = 4 * 1024 * 1024;

// Anything at the path, a symbolic link itself included.
bool present(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

bool remove_entry(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  return !ec && !present(path);
}

std::string_view state_word(JournalState state) {
  switch (state) {
    case JournalState::preparing:
      return "preparing";
    case JournalState::applying:
      return "applying";
    case JournalState::undoing:
      return "undoing";
    case JournalState::trying:
      return "trying";
  }
  return "undoing";
}

std::optional<JournalState> state_of(std::string_view word) {
  for (JournalState state : {JournalState::preparing, JournalState::applying, JournalState::undoing,
                             JournalState::trying}) {
    if (word == state_word(state)) return state;
  }
  return std::nullopt;
}

// A plain name in the game folder that an update may write: never a path, never the player's.
bool usable_name(std::string_view name) {
  constexpr std::string_view kNotInNames("/\\:\0", 4);
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(kNotInNames) == std::string_view::npos && !never_replaced(name);
}

bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  return a.lexically_normal() == b.lexically_normal();
}

}  // namespace

fs::path journal_path(const fs::path& data_dir) {
  return data_dir / "vkt-update-journal.txt";
}

fs::path trial_proof_path(const fs::path& data_dir) {
  return data_dir / "vkt-update-started.txt";
}

fs::path temporary_of(const fs::path& target) {
  fs::path temporary = target;
  temporary += ".vkt-new";
  return temporary;
}

platform::FileResult<void> write_journal(const fs::path& data_dir, const Journal& journal) {
  std::string text(kFirstLine);
  text += "\nstate ";
  text += state_word(journal.state);
  text += "\ngame " + utf8_of(journal.game_dir) + "\n";
  for (const JournalEntry& entry : journal.entries) {
    text += (entry.had_old ? "old " : "new ") + entry.name + "\n";
  }
  return platform::replace_file(journal_path(data_dir), text);
}

void remove_journal(const fs::path& data_dir) {
  remove_entry(journal_path(data_dir));
  // Else a power cut could bring the journal back and undo a finished install's ".old" files.
  (void)platform::flush_folder(data_dir);
}

std::optional<Journal> read_journal(const fs::path& data_dir) {
  auto text = platform::read_file(journal_path(data_dir), kReadLimit);
  if (!text) return std::nullopt;
  std::vector<std::string_view> lines;
  for (std::string_view rest = *text; !rest.empty();) {
    std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // every line ends whole
    lines.push_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  if (lines.size() < 3 || lines[0] != kFirstLine || !lines[1].starts_with("state ") ||
      !lines[2].starts_with("game ")) {
    return std::nullopt;
  }
  Journal journal;
  auto state = state_of(lines[1].substr(6));
  if (!state) return std::nullopt;
  journal.state = *state;
  journal.game_dir = path_from_utf8(std::string(lines[2].substr(5)));
  for (std::size_t i = 3; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    bool had_old = line.starts_with("old ");
    if (!had_old && !line.starts_with("new ")) return std::nullopt;
    std::string_view name = line.substr(4);
    if (!usable_name(name)) return std::nullopt;
    journal.entries.push_back({std::string(name), had_old});
  }
  return journal;
}

platform::FileResult<void> roll_forward(const Journal& journal, std::string& failed_name) {
  for (const JournalEntry& entry : journal.entries) {
    fs::path target = journal.game_dir / path_from_utf8(entry.name);
    fs::path temporary = temporary_of(target);
    failed_name = entry.name;
    if (!present(temporary)) {
      if (present(target)) continue;  // renamed in before the cut
      return std::unexpected(
          platform::FileError{platform::FileErrorKind::missing, "its new file is missing"});
    }
    if (entry.had_old && !present(with_old(target))) {
      if (auto aside = platform::rename_file(target, with_old(target)); !aside) return aside;
    }
    if (auto in = platform::rename_file(temporary, target); !in) return in;
  }
  failed_name.clear();
  // The renames are on the disk before the journal that would undo them goes.
  (void)platform::flush_folder(journal.game_dir);
  return {};
}

bool roll_back(const Journal& journal) {
  bool whole = true;
  for (auto it = journal.entries.rbegin(); it != journal.entries.rend(); ++it) {
    fs::path target = journal.game_dir / path_from_utf8(it->name);
    fs::path temporary = temporary_of(target);
    if (it->had_old) {
      fs::path old = with_old(target);
      if (present(old) && !platform::rename_file(old, target)) {
        // Windows refuses a rename over a running program (a new launcher started after a cut):
        // that one can still be moved out of the way.
        if (!platform::rename_file(target, temporary) || !platform::rename_file(old, target)) {
          whole = false;
        }
      }
    } else if (present(target) && !remove_entry(target)) {
      whole = false;
    }
    if (present(temporary) && !remove_entry(temporary)) whole = false;
  }
  (void)platform::flush_folder(journal.game_dir);
  return whole;
}

namespace {

// The journal's own temporary files ("<journal>.<pid>-<n>.new") that a killed launcher left.
std::vector<fs::path> journal_temporaries(const fs::path& data_dir) {
  std::vector<fs::path> found;
  std::string prefix = utf8_of(journal_path(data_dir).filename()) + ".";
  std::error_code ec;
  for (fs::directory_iterator it(data_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = utf8_of(it->path().filename());
    if (name.starts_with(prefix) && name.ends_with(".new")) found.push_back(it->path());
  }
  return found;
}

}  // namespace

bool journal_present(const fs::path& data_dir) {
  return present(journal_path(data_dir)) || !journal_temporaries(data_dir).empty();
}

bool settle_install(const fs::path& game_dir, const fs::path& data_dir) {
  // Under the install lock no other launcher is writing the journal.
  for (const fs::path& stale : journal_temporaries(data_dir))
    remove_entry(stale);
  if (!present(journal_path(data_dir))) {
    // A trial's proof outlives its journal when its launcher was cut between the two removals.
    remove_entry(trial_proof_path(data_dir));
    return true;
  }
  std::optional<Journal> journal = read_journal(data_dir);
  if (!journal) {
    // Not one of ours, or cut before its first line was whole (it is replaced whole, so never):
    // it names nothing to finish or undo.
    remove_journal(data_dir);
    return true;
  }
  // Another game folder's (the data folder is shared): not ours to touch.
  if (!same_folder(journal->game_dir, game_dir)) return true;
  if (journal->state == JournalState::trying) {
    // Every new file is in place already: with the proof the new version stays (its ".old" files
    // go as after any install), without it the version that worked comes back.
    bool proved = present(trial_proof_path(data_dir));
    if (proved) {
      remove_journal(data_dir);
      remove_entry(with_old(game_dir / "update-files.txt"));
    } else {
      journal->state = JournalState::undoing;
      (void)write_journal(data_dir, *journal);
    }
    remove_entry(trial_proof_path(data_dir));
    if (proved) return true;
  }
  if (journal->state == JournalState::applying) {
    std::string failed;
    if (roll_forward(*journal, failed)) {
      remove_journal(data_dir);
      remove_entry(with_old(game_dir / "update-files.txt"));
      return true;
    }
    journal->state = JournalState::undoing;
    (void)write_journal(data_dir, *journal);
  }
  if (!roll_back(*journal)) return false;
  remove_journal(data_dir);
  return true;
}

platform::FileResult<std::optional<platform::FileLock>> take_install_lock(
    const fs::path& data_dir) {
  return platform::FileLock::try_take(data_dir / "vkt-update.lock");
}

}  // namespace vkt::update
