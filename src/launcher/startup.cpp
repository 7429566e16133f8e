#include "launcher/startup.hpp"

#include <optional>
#include <string>

#include "common/path_text.hpp"
#include "common/text.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "settings/ini.hpp"
#include "settings/save.hpp"
#include "update/install_journal.hpp"
#include "update/update_files.hpp"

namespace vkt {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFolderName = "Velmoor Quenra";

fs::path find_game_dir() {
  if (auto dir = platform::get_env("VKT_GAME_DIR")) return path_from_utf8(*dir);
  if (auto exe = platform::executable_path(); exe && exe->has_parent_path()) {
    return exe->parent_path();
  }
  return fs::path(".");
}

// APPDATA's folder on Windows. Elsewhere, without APPDATA, the XDG data home (or
// ~/.local/share) plays its part; with none of them there is no per-user folder.
std::optional<fs::path> find_per_user_dir() {
  if (auto appdata = platform::get_env("APPDATA")) return path_from_utf8(*appdata) / kFolderName;
  if (auto xdg = platform::get_env("XDG_DATA_HOME"); xdg && !xdg->empty()) {
    return path_from_utf8(*xdg) / kFolderName;
  }
  if (auto home = platform::get_env("HOME"); home && !home->empty()) {
    return path_from_utf8(*home) / ".local" / "share" / kFolderName;
  }
  return std::nullopt;
}

// A path without trailing separators, so that its file name is its last component.
fs::path without_trailing_separator(fs::path path) {
  std::string text = utf8_of(path);
  while (text.size() > 1 && text.back() == '/')
    text.pop_back();
  return path_from_utf8(text);
}

// The bundle is recognised by names alone: <name>.app/Contents/MacOS.
std::optional<fs::path> find_bundle(const fs::path& game_dir) {
  fs::path macos = without_trailing_separator(game_dir);
  if (macos.filename() != "MacOS") return std::nullopt;
  fs::path contents = macos.parent_path();
  if (contents.filename() != "Contents") return std::nullopt;
  fs::path bundle = contents.parent_path();
  std::string ext = bundle.extension().string();
  if (!equals_ignoring_case(ext, ".app")) return std::nullopt;
  return bundle;
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Writes the probe file empty and removes it again; tells whether the write worked.
bool game_dir_writable(const fs::path& game_dir) {
  fs::path probe = game_dir / ".vkt-write-check";
  if (!platform::FileWriter::create(probe)) return false;
  std::error_code ec;
  fs::remove(probe, ec);
  return true;
}

fs::path choose_data_dir(const App& app, const std::optional<fs::path>& per_user) {
  if (!per_user) return app.game_dir;
  if (app.bundle || app.installed) return *per_user;
  return game_dir_writable(app.game_dir) ? app.game_dir : *per_user;
}

// The ".old" files of names an update installed whose new file is there.
std::vector<fs::path> replaced_files(const App& app) {
  std::vector<std::string> names = update::read_update_files(app.game_dir);
  names.emplace_back("vkt.exe");
  names.emplace_back("update-files.txt");
  if (auto exe = platform::executable_path()) {
    std::string name = utf8_of(exe->filename());
    if (!name.empty()) names.push_back(name);
  }
  std::vector<fs::path> found;
  for (const std::string& name : names) {
    fs::path current = app.game_dir / name;
    fs::path old = with_old(current);
    if (is_file(old) && is_file(current)) found.push_back(old);
  }
  return found;
}

bool present(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// When the journal holds a trial of a new build in this game folder that never proved it started
// (its launcher died waiting), and this program is one of the trial's files: this program's path.
std::optional<fs::path> trial_without_proof(const App& app) {
  std::optional<update::Journal> journal = update::read_journal(app.data_dir);
  if (!journal || journal->state != update::JournalState::trying ||
      present(update::trial_proof_path(app.data_dir))) {
    return std::nullopt;
  }
  std::optional<fs::path> exe = platform::executable_path();
  if (!exe) return std::nullopt;
  std::error_code ec;
  if (!fs::equivalent(exe->parent_path(), app.game_dir, ec) ||
      !fs::equivalent(journal->game_dir, app.game_dir, ec)) {
    return std::nullopt;
  }
  std::string name = utf8_of(exe->filename());
  for (const update::JournalEntry& entry : journal->entries) {
    if (entry.name == name) return exe;
  }
  return std::nullopt;
}

// What an earlier update left behind. Nothing while another launcher installs (it holds the
// install lock): its download folder, new files and ".old" files are in use. An install cut short
// is finished or undone first, and the ".old" files go only once the game folder is settled.
// With nothing to tidy the lock is not taken, so a start leaves no lock file behind.
void tidy_update(App& app) {
  fs::path download = app.data_dir / "vkt-update";
  bool bundle_old = app.bundle && present(with_old(*app.bundle));
  if (!present(download) && !update::journal_present(app.data_dir) && !bundle_old &&
      !present(update::trial_proof_path(app.data_dir)) && replaced_files(app).empty()) {
    return;
  }
  auto lock = update::take_install_lock(app.data_dir);
  if (lock && !*lock) return;
  std::error_code ec;
  fs::remove_all(download, ec);
  if (app.bundle) fs::remove_all(with_old(*app.bundle), ec);
  // Asked before the files move: a trial cut short without its proof is undone below, and when
  // this program was the new build on trial, the version put back is started instead.
  std::optional<fs::path> undone_program = trial_without_proof(app);
  if (!update::settle_install(app.game_dir, app.data_dir)) return;
  if (undone_program && !update::journal_present(app.data_dir)) app.restart = undone_program;
  for (const fs::path& old : replaced_files(app))
    fs::remove(old, ec);
}

}  // namespace

Arguments read_arguments(std::span<const std::string_view> args_after_program) {
  Arguments out;
  for (std::string_view arg : args_after_program) {
    if (arg == "--play") out.play = true;
    if (arg == "--stdio") out.stdio = true;
  }
  return out;
}

void start_up(App& app) {
  app.game_dir = find_game_dir();
  std::optional<fs::path> per_user = find_per_user_dir();
  app.bundle = find_bundle(app.game_dir);
  app.installed = is_file(app.game_dir / "installed.txt");
  app.data_dir = choose_data_dir(app, per_user);

  std::error_code ec;
  fs::create_directories(app.data_dir, ec);

  tidy_update(app);

  settings::create_at_start(settings::settings_path(app.data_dir));
}

}  // namespace vkt
