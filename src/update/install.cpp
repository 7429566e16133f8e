/*
 * Installs a release as an ordered list of steps, each an action paired with an undo that is empty
 * for every step except moving the bundle aside. install_release takes the install lock for the
 * data folder and hands over to install_release_locked. That function first settles any journal
 * left by a cut-short replacement, empties the vkt-update download folder, runs the steps and
 * empties the folder again. The steps make the folder, download, check the signature and unpack,
 * then either replace files beside the game or swap the bundle in three steps that share the new
 * bundle's path.
 */
#include "update/install.hpp"

#include <memory>
#include <vector>

#include "common/path_text.hpp"
#include "platform/registry.hpp"
#include "update/download.hpp"
#include "update/install_journal.hpp"
#include "update/replace.hpp"
#include "update/signature.hpp"
#include "update/steps.hpp"
#include "update/unpack.hpp"

namespace vkt::update {

namespace fs = std::filesystem;

namespace {

InstallOutcome make_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    return std::unexpected(install_failure("can't make " + utf8_of(folder) + ": " + ec.message() +
                                           " (is the folder read-only?)"));
  }
  return {};
}

std::vector<Step> install_steps(const Place& place, const Release& release, const fs::path& folder,
                                const Sources& sources, const Progress& progress) {
  // For version 1.4.0 this is vkt-update/VelmoorQuenra-1.4.0.zip; the download, signature and
  // unpack steps all use this one path.
  fs::path package = folder / ("VelmoorQuenra-" + release.version + ".zip");
  fs::path unpacked = folder / "unpacked";
  // release, sources and progress are captured by reference, so the steps must run while the
  // caller's arguments are alive, as they do when install_release_locked runs them at once.
  std::vector<Step> steps = {
      {[folder] { return make_folder(folder); }, {}},
      {[&release, package, &sources, &progress] {
         return download_package(release, package, sources, progress);
       },
       {}},
      // After the digest, before anything is unpacked: a package the launcher's key did not sign
      // never reaches the game folder.
      {[&release, package, &sources] { return check_signature(release, package, sources); }, {}},
      {[package, unpacked] { return unpack_package(package, unpacked); }, {}},
  };
  if (!place.bundle) {
    steps.push_back(
        {[unpacked, game_dir = place.game_dir, data_dir = place.data_dir, trial = place.trial] {
           return replace_files(unpacked, game_dir, data_dir, trial);
         },
         {}});
    return steps;
  }
  fs::path bundle = *place.bundle;
  // Shared between two lambdas: the step that finds the new bundle writes its path here, and the
  // step that puts it in place reads it, so the finding step has to run first.
  auto fresh = std::make_shared<fs::path>();
  steps.push_back({[unpacked, bundle, fresh]() -> InstallOutcome {
                     auto found = new_bundle(unpacked, bundle);
                     if (!found) return std::unexpected(found.error());
                     *fresh = *found;
                     return {};
                   },
                   {}});
  // The only step with an undo: when a later step fails, the old bundle is moved back into its
  // place.
  steps.push_back(
      {[bundle] { return move_bundle_aside(bundle); }, [bundle] { move_bundle_back(bundle); }});
  steps.push_back({[fresh, bundle] { return put_bundle_in_place(*fresh, bundle); }, {}});
  return steps;
}

}  // namespace

std::expected<platform::FileLock, InstallFailure> lock_for_install(const fs::path& data_dir) {
  fs::path folder = data_dir / "vkt-update";
  std::error_code ec;
  // The error is not checked here; a data folder that can't be made shows up as take_install_lock
  // failing.
  fs::create_directories(data_dir, ec);
  auto lock = take_install_lock(data_dir);
  if (!lock) {
    return std::unexpected(install_failure("can't make " + utf8_of(folder) + ": " +
                                           lock.error().message + " (is the folder read-only?)"));
  }
  // The lock could be tried but another launcher holds it, which take_install_lock reports as an
  // empty optional.
  if (!*lock) {
    return std::unexpected(InstallFailure{
        "Update failed: another launcher is installing an update; try again once it is done.",
        "another launcher is installing an update"});
  }
  return std::move(**lock);
}

InstallOutcome install_release(const Place& place, const Release& release, const Sources& sources,
                               const Progress& progress) {
  // Held until the install is over: a second launcher neither tidies nor installs meanwhile.
  auto lock = lock_for_install(place.data_dir);
  // lock lives until this function returns, so the whole install runs under it.
  if (!lock) return std::unexpected(lock.error());
  return install_release_locked(place, release, sources, progress);
}

InstallOutcome install_release_locked(const Place& place, const Release& release,
                                      const Sources& sources, const Progress& progress) {
  fs::path folder = place.data_dir / "vkt-update";
  std::error_code ec;
  // One cut short while no launcher could tidy (the lock was held) is settled first.
  if (!settle_install(place.game_dir, place.data_dir)) {
    return std::unexpected(
        install_failure("an earlier update to the game folder couldn't be finished or undone"));
  }
  // Clears whatever an earlier run left; errors are ignored here and again after the steps.
  fs::remove_all(folder, ec);
  InstallOutcome outcome = run_steps(install_steps(place, release, folder, sources, progress));
  fs::remove_all(folder, ec);
  // The version is recorded only after a successful install, and only when place.installed is set.
  if (outcome && place.installed) platform::set_installed_version(release.version);
  return outcome;
}

}  // namespace vkt::update
