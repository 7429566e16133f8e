#include "update/replace.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/path_text.hpp"
#include "common/text.hpp"
#include "platform/files.hpp"
#include "update/install_journal.hpp"
#include "update/update_files.hpp"

namespace vkt::update {

namespace fs = std::filesystem;

namespace {

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec));
}

std::vector<fs::path> listing(const fs::path& folder, std::error_code& ec) {
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  return entries;
}

bool present(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// update-files.txt's bytes: the names sorted, one a line.
std::string update_files_text(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names)
    text += name + "\n";
  return text;
}

// Writes the new file beside its target, whole and flushed to the disk, so that the rename that
// puts it in place never leaves a part. It takes the permission bits of the file it replaces
// (execute bits included: a package made on Windows carries none), else those the package gave
// it, and stays a program when the package's file is one.
platform::FileResult<void> write_beside(const fs::path& target, const fs::path* source,
                                        std::string_view bytes) {
  fs::path temporary = temporary_of(target);
  std::error_code ec;
  fs::remove(temporary, ec);
  auto out = platform::FileWriter::create_new(temporary);
  if (!out) return std::unexpected(out.error());
  auto done = out->copy_permissions_from(present(target) || !source ? target : *source);
  if (done && source && platform::is_executable(*source)) done = out->make_executable();
  if (done && source) {
    done = out->write_from(*source);
  } else if (done) {
    done = out->write(bytes);
  }
  if (done) done = out->flush_to_disk();
  if (done) done = out->close();
  return done;
}

InstallFailure not_replaced(const std::string& name, const std::string& reason) {
  return install_failure("couldn't replace " + name + ": " + reason);
}

}  // namespace

bool never_replaced(std::string_view name) {
  for (std::string_view kept :
       {"vkt.ini", "vkt.log", "vkt-previous.log", "iso-check.txt", "launcher.log"}) {
    if (equals_ignoring_case(name, kept)) return true;
  }
  return false;
}

InstallOutcome replace_files(const fs::path& unpacked, const fs::path& game_dir,
                             const fs::path& data_dir, bool keep_for_trial) {
  std::error_code ec;
  std::optional<fs::path> source;
  for (const fs::path& entry : listing(unpacked, ec)) {
    if (is_folder(entry) && is_file(entry / "vkt.exe")) {
      source = entry;
      break;
    }
  }
  if (!source) return std::unexpected(install_failure("the update holds no game"));

  std::vector<std::string> names = read_update_files(game_dir);
  std::vector<fs::path> files = listing(*source, ec);
  if (ec) return std::unexpected(install_failure(ec.message()));

  Journal journal{JournalState::preparing, game_dir, {}};
  std::vector<fs::path> sources;
  for (const fs::path& file : files) {
    std::string name = utf8_of(file.filename());
    // update-files.txt is the list this install writes, never a file it copies.
    if (!is_file(file) || never_replaced(name) || name == "update-files.txt") continue;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    journal.entries.push_back({name, present(game_dir / file.filename())});
    sources.push_back(file);
  }
  journal.entries.push_back({"update-files.txt", present(game_dir / "update-files.txt")});
  const std::string list = update_files_text(std::move(names));

  // ".old" files of an earlier install go first: from here on, every ".old" file of the journal's
  // names is this install's, and undoing brings it back.
  for (const JournalEntry& entry : journal.entries) {
    fs::path old = with_old(game_dir / path_from_utf8(entry.name));
    if (!entry.had_old || !present(old)) continue;
    fs::remove(old, ec);
    if (ec) return std::unexpected(not_replaced(entry.name, ec.message()));
  }

  auto journal_failure = [&data_dir](const platform::FileError& error) {
    return install_failure("can't write " + utf8_of(journal_path(data_dir)) + ": " + error.message);
  };
  // Undoes what was done and leaves the game folder as it was.
  auto undo = [&](InstallFailure failure) -> InstallOutcome {
    journal.state = JournalState::undoing;
    (void)write_journal(data_dir, journal);
    if (roll_back(journal)) remove_journal(data_dir);
    return std::unexpected(std::move(failure));
  };

  if (auto written = write_journal(data_dir, journal); !written) {
    return std::unexpected(journal_failure(written.error()));
  }
  for (std::size_t i = 0; i < journal.entries.size(); ++i) {
    const std::string& name = journal.entries[i].name;
    auto written = write_beside(game_dir / path_from_utf8(name),
                                i < sources.size() ? &sources[i] : nullptr, list);
    if (!written) return undo(not_replaced(name, written.error().message));
  }
  // The new files' names are on the disk before the journal says they are whole.
  (void)platform::flush_folder(game_dir);

  // From here a cut is finished at the next start, never undone.
  journal.state = JournalState::applying;
  if (auto written = write_journal(data_dir, journal); !written) {
    return undo(journal_failure(written.error()));
  }
  std::string failed;
  if (auto done = roll_forward(journal, failed); !done) {
    return undo(not_replaced(failed, done.error().message));
  }
  if (keep_for_trial) {
    // The new version is whole; what undoes it stays until its trial is over.
    journal.state = JournalState::trying;
    if (auto written = write_journal(data_dir, journal); !written) {
      return undo(journal_failure(written.error()));
    }
    return {};
  }
  remove_journal(data_dir);
  // The older list is no use once the new one is in place; the other ".old" files stay until the
  // next start (a running program's can't go before).
  fs::remove(with_old(game_dir / "update-files.txt"), ec);
  return {};
}

std::expected<fs::path, InstallFailure> new_bundle(const fs::path& unpacked,
                                                   const fs::path& bundle) {
  std::error_code ec;
  std::optional<fs::path> fresh;
  for (const fs::path& entry : listing(unpacked, ec)) {
    if (is_file(entry / "Contents" / "MacOS" / "vkt.exe")) {
      fresh = entry;
      break;
    }
  }
  if (!fresh) return std::unexpected(install_failure("the update holds no game"));
  if (utf8_of(bundle).find("/AppTranslocation/") != std::string::npos) {
    return std::unexpected(install_failure(
        "macOS runs Velmoor Quenra from a read-only copy: move it to Applications, start it "
        "again, then update"));
  }
  return *fresh;
}

InstallOutcome move_bundle_aside(const fs::path& bundle) {
  std::error_code ec;
  fs::path old = with_old(bundle);
  fs::remove_all(old, ec);
  fs::rename(bundle, old, ec);
  if (ec) {
    return std::unexpected(
        install_failure("can't replace " + utf8_of(bundle) + ": " + ec.message()));
  }
  return {};
}

void move_bundle_back(const fs::path& bundle) {
  std::error_code ec;
  fs::rename(with_old(bundle), bundle, ec);
}

InstallOutcome put_bundle_in_place(const fs::path& fresh, const fs::path& bundle) {
  std::error_code ec;
  fs::rename(fresh, bundle, ec);
  if (!ec) return {};
  ec.clear();
  fs::copy(fresh, bundle, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (!ec) fs::remove_all(fresh, ec);
  if (ec) {
    std::string reason = ec.message();
    fs::remove_all(bundle, ec);
    return std::unexpected(
        install_failure("can't put the new " + utf8_of(bundle) + " in place: " + reason));
  }
  return {};
}

}  // namespace vkt::update
