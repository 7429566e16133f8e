#include "settings/save.hpp"

#include <chrono>
#include <mutex>
#include <system_error>

#include "platform/file_lock.hpp"
#include "platform/files.hpp"
#include "settings/ini.hpp"

namespace vkt::settings {

namespace fs = std::filesystem;

namespace {

// How long a save waits for another process's save of the same file before it goes on alone.
constexpr auto kLockWait = std::chrono::seconds(2);

// Serialises every read-edit-replace of a settings file within this process.
std::mutex settings_mutex;

// The companion file whose lock every saving process takes: the settings file itself is never
// locked, so the game and any reader open it as before.
fs::path lock_path(const fs::path& path) {
  fs::path lock = path;
  lock += ".lock";
  return lock;
}

}  // namespace

std::expected<Saved, std::string> save(const fs::path& path, std::string_view name,
                                       std::string_view value) {
  if (settings_off(path)) return Saved::off;
  std::lock_guard lock(settings_mutex);
  // Players keep vkt.ini in a synced folder and link it: the lock goes beside the file itself.
  fs::path file = platform::final_target(path);
  // Held across the read, the edit and the rename, so that another process's save (a second
  // launcher, the game) waits instead of renaming its own copy over this one. When the lock can't
  // be had in time, or at all, the save goes on without it.
  auto other_processes = platform::FileLock::take(lock_path(file), kLockWait);

  auto old_text = platform::retry_while_denied([&] { return platform::read_file(file); });
  std::string text;
  if (old_text) {
    text = std::move(*old_text);
  } else if (old_text.error().kind == platform::FileErrorKind::missing) {
    text = kHeader;
  } else {
    return std::unexpected(old_text.error().message);
  }

  auto new_text = edit(text, name, value);
  if (!new_text) return std::unexpected(new_text.error());
  if (auto replaced = platform::replace_file(file, *new_text); !replaced) {
    return std::unexpected(replaced.error().message);
  }
  return Saved::written;
}

std::string save_failure(std::string_view text) {
  return "can't save vkt.ini: " + std::string(text);
}

std::expected<void, std::string> save_setting(const fs::path& path, std::string_view name,
                                              std::string_view value) {
  auto saved = save(path, name, value);
  if (!saved) return std::unexpected(save_failure(saved.error()));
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
  auto file = platform::FileWriter::create_new(path);
  if (!file) return;
  auto written = file->write(kHeader);
  if (written) written = file->flush_to_disk();
  if (written) written = file->close();
  // A header cut short by a full disk would be a half-written file: remove it instead.
  if (!written) {
    (void)file->close();
    fs::remove(path, ec);
    return;
  }
  (void)platform::flush_folder(path.parent_path());
}

}  // namespace vkt::settings
