#include "settings/save.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "common/path_text.hpp"
#include "platform/file_lock.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "settings/ini.hpp"

namespace vkt::settings {

namespace fs = std::filesystem;

namespace {

constexpr int kAttempts = 21;
constexpr auto kRetryPause = std::chrono::milliseconds(25);
constexpr int kTemporaryNames = 64;
// How long a save waits for another process's save of the same file before it goes on alone.
constexpr auto kLockWait = std::chrono::seconds(2);
// Symbolic links followed from the settings path to the file itself, as the system allows.
constexpr int kLinkHops = 40;

// Serialises every read-edit-replace of a settings file within this process.
std::mutex settings_mutex;

// Settings paths whose stale temporary files this process has removed already.
std::mutex cleaned_mutex;
std::set<fs::path> cleaned_paths;  // guarded by cleaned_mutex

// Shared by every save of the process; only touched under settings_mutex.
std::uint64_t temporary_counter = 0;

// Runs the step again while the game holds the file (access denied), up to kAttempts in all.
template <class Step>
auto with_retries(Step step) {
  auto result = step();
  for (int attempt = 1;
       attempt < kAttempts && !result && platform::is_permission_denied(result.error());
       ++attempt) {
    std::this_thread::sleep_for(kRetryPause);
    result = step();
  }
  return result;
}

// "<name>.<pid>-<digits>.new"
bool is_own_temporary(std::string_view file, std::string_view prefix) {
  if (!file.starts_with(prefix) || !file.ends_with(".new")) return false;
  std::string_view digits = file.substr(prefix.size(), file.size() - prefix.size() - 4);
  if (digits.empty()) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Files a killed earlier save of a process with this id may have left behind.
void remove_own_stale_temporaries(const fs::path& path, std::uint32_t pid) {
  {
    std::lock_guard lock(cleaned_mutex);
    if (!cleaned_paths.insert(path).second) return;
  }
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::string prefix = utf8_of(path.filename()) + "." + std::to_string(pid) + "-";
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (is_own_temporary(utf8_of(it->path().filename()), prefix)) {
      platform::remove_quietly(it->path());
    }
  }
}

// The file the path finally names: players keep vkt.ini in a synced folder and link it, and a save
// replaces that file, not the link. A link that can't be read ends the walk there.
fs::path final_target(const fs::path& path) {
  fs::path current = path;
  for (int hop = 0; hop < kLinkHops; ++hop) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(current, ec)) || ec) return current;
    fs::path link = fs::read_symlink(current, ec);
    if (ec) return current;
    current = link.is_absolute() ? link : current.parent_path() / link;
  }
  return current;
}

// The companion file whose lock every saving process takes: the settings file itself is never
// locked, so the game and any reader open it as before.
fs::path lock_path(const fs::path& path) {
  fs::path lock = path;
  lock += ".lock";
  return lock;
}

std::expected<void, std::string> replace_file(const fs::path& path, std::string_view text) {
  std::uint32_t pid = platform::current_pid();
  remove_own_stale_temporaries(path, pid);

  std::string suffix = "." + std::to_string(pid) + "-";
  for (int tries = 0; tries < kTemporaryNames; ++tries) {
    fs::path temporary = path;
    temporary += suffix + std::to_string(temporary_counter++) + ".new";
    auto file = platform::create_new(temporary);
    if (!file) {
      if (platform::is_existing(file.error())) continue;
      return std::unexpected(file.error().message);
    }
    // The file keeps its permission bits (a player's private 0600 stays private).
    auto written = file->keep_permissions_of(path);
    if (written) written = file->write_sync_close(text);
    if (written) {
      written = with_retries([&] { return platform::rename_over(temporary, path); });
    }
    if (!written) {
      platform::remove_quietly(temporary);
      return std::unexpected(written.error().message);
    }
    // Without this a power cut can bring back the old file after the save answered. The file is
    // replaced already, so a folder that can't be flushed (some file systems refuse) is passed
    // over.
    (void)platform::flush_folder(path.parent_path());
    return {};
  }
  return std::unexpected("no free name for the temporary file");
}

}  // namespace

std::expected<Saved, std::string> save(const fs::path& path, std::string_view name,
                                       std::string_view value) {
  if (settings_off(path)) return Saved::off;
  std::lock_guard lock(settings_mutex);
  fs::path file = final_target(path);
  // Held across the read, the edit and the rename, so that another process's save (a second
  // launcher, the game) waits instead of renaming its own copy over this one. When the lock can't
  // be had in time, or at all, the save goes on without it.
  auto other_processes = platform::FileLock::take(lock_path(file), kLockWait);

  auto old_text = with_retries([&] { return platform::read_whole_file(file); });
  std::string text;
  if (old_text) {
    text = std::move(*old_text);
  } else if (platform::is_missing(old_text.error())) {
    text = kHeader;
  } else {
    return std::unexpected(old_text.error().message);
  }

  auto new_text = edit(text, name, value);
  if (!new_text) return std::unexpected(new_text.error());
  if (auto replaced = replace_file(file, *new_text); !replaced) {
    return std::unexpected(replaced.error());
  }
  return Saved::written;
}

std::expected<void, std::string> save_setting(const fs::path& path, std::string_view name,
                                              std::string_view value) {
  auto saved = save(path, name, value);
  if (!saved) return std::unexpected("can't save vkt.ini: " + saved.error());
  if (*saved == Saved::off) return std::unexpected("settings are off (VKT_SETTINGS)");
  return {};
}

void create_at_start(const fs::path& path) {
  if (settings_off(path)) return;
  std::lock_guard lock(settings_mutex);
  // Most starts end here. A link, even one that leads nowhere, is a file that exists.
  std::error_code ec;
  if (fs::symlink_status(path, ec).type() != fs::file_type::not_found) return;
  // Another process's save must not read the new file before its header is in it.
  auto other_processes = platform::FileLock::take(lock_path(path), kLockWait);
  auto file = platform::create_new(path);
  if (!file) return;
  // A header cut short by a full disk would be a half-written file: remove it instead.
  if (!file->write_sync_close(kHeader)) {
    platform::remove_quietly(path);
    return;
  }
  (void)platform::flush_folder(path.parent_path());
}

}  // namespace vkt::settings
