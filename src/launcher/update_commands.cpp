// check_update and install_update, both on worker threads. A successful install_update never
// answers: the launcher starts its new self and this process ends with code 0, so the page
// (and a stdio client) sees the process end instead of an answer. The new self is on trial
// first (update/trial.hpp): one that can't start is undone and install_update answers so.
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "launcher/bodies.hpp"
#include "launcher/sentences.hpp"
#include "platform/process.hpp"
#include "update/check.hpp"
#include "update/install.hpp"
#include "update/launcher_log.hpp"
#include "update/trial.hpp"
#include "update/version.hpp"

namespace vkt::bodies {

Answer check_update(App& app, const json&, Services&) {
  auto found = update::find_latest_release(app.data_dir, update::platform_key());
  if (!found) return std::unexpected(found.error());
  {
    std::lock_guard lock(app.release_mutex);
    app.found_release = *found;
  }
  json answer = json::object();
  answer["release"] = *found ? update::to_json(**found) : json(nullptr);
  bool skipped = *found && update::is_skipped(app.data_dir, (*found)->version);
  answer["newer"] = *found && !skipped && update::is_newer((*found)->version);
  if (skipped) {
    // Said beside the release, so the page can tell the player why it isn't offered.
    std::string sentence = update::skipped_sentence((*found)->version);
    std::optional<json> coded = coded_form(sentence);
    answer["skipped"] = sentence;
    answer["skipped_code"] = coded ? std::move(*coded) : json(nullptr);
  }
  return answer;
}

Answer install_update(App& app, const json& args, Services& services) {
  // The page hands back what check_update gave it; it is checked again all the same, and only
  // the release the last check found is installed, so a fault of the page can't point the
  // install anywhere else.
  auto release = update::release_from_json(args["release"]);
  if (!release) {
    return std::unexpected(
        "command install_update: the argument release must be a release as check_update gave it");
  }
  {
    std::lock_guard lock(app.release_mutex);
    if (!app.found_release || update::to_json(*app.found_release) != update::to_json(*release)) {
      return std::unexpected(
          "This update isn't the one the last check found; check for updates again.");
    }
  }
  if (update::is_skipped(app.data_dir, release->version)) {
    return std::unexpected(update::skipped_sentence(release->version));
  }
  // Replacing vkt.exe under a running game, then restarting, would lose the game's end and its
  // play time.
  {
    std::lock_guard lock(app.game_mutex);
    if (app.game) return std::unexpected("Close the game before installing the update.");
  }
  // Asked before the install: once the running file has been moved aside to its ".old" name,
  // the system reports that name for this process.
  std::optional<std::filesystem::path> program = platform::executable_path();

  update::Place place{app.game_dir, app.data_dir, app.bundle, app.installed};
  auto progress = [&services](std::uint64_t done, std::uint64_t total) {
    json payload = json::object();
    payload["done"] = done;
    payload["total"] = total;
    services.emit("update-progress", payload);
  };
  // The window starts its new self as the player will; a headless host tries it headless, where
  // no window could open, and then starts it as before.
  bool window = services.has_window();
  auto installed =
      program ? update::install_and_try(
                    place, *release,
                    {*program,
                     window ? std::vector<std::string>{} : std::vector<std::string>{"--stdio"},
                     window ? platform::Streams::inherit : platform::Streams::quiet},
                    {}, progress)
              : update::install_release(place, *release, {}, progress);
  if (!installed) {
    update::append_log(app.data_dir,
                       "update to " + release->version + " failed: " + installed.error().detail);
    return std::unexpected(installed.error().player);
  }

  if (!program)
    return std::unexpected("updated, but can't restart: the launcher's file is unknown");
  if (!window) {
    auto started = platform::spawn(*program, {}, {}, {});
    if (!started) return std::unexpected("updated, but can't restart: " + started.error());
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace vkt::bodies
