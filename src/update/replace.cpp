#include "update/replace.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/path_text.hpp"
#include "common/text.hpp"
#include "platform/files.hpp"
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

// Writes update-files.txt whole; a failure is passed over. Replaced whole and flushed, else a
// power cut could bring back the older list, and the next start would miss new names.
void write_update_files(const fs::path& game_dir, std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names)
    text += name + "\n";
  (void)platform::replace_file(game_dir / "update-files.txt", text);
}

}  // namespace

bool never_replaced(std::string_view name) {
  for (std::string_view kept :
       {"vkt.ini", "vkt.log", "vkt-previous.log", "iso-check.txt", "launcher.log"}) {
    if (equals_ignoring_case(name, kept)) return true;
  }
  return false;
}

InstallOutcome replace_files(const fs::path& unpacked, const fs::path& game_dir) {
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

  std::vector<std::string> not_replaced;
  for (const fs::path& file : files) {
    std::string name = utf8_of(file.filename());
    if (!is_file(file) || never_replaced(name)) continue;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    fs::path target = game_dir / file.filename();
    if (platform::copy_file(file, target)) continue;
    // A program that runs (the launcher itself) can't be written over, but can be moved aside.
    fs::remove(with_old(target), ec);
    if (!platform::rename_file(target, with_old(target)) || !platform::copy_file(file, target)) {
      not_replaced.push_back(name);
    }
  }
  write_update_files(game_dir, std::move(names));

  if (!not_replaced.empty()) {
    std::string joined;
    for (const std::string& name : not_replaced)
      joined += (joined.empty() ? "" : ", ") + name;
    return std::unexpected(install_failure("couldn't replace " + joined));
  }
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
