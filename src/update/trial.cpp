#include "update/trial.hpp"

#include <atomic>
#include <charconv>
#include <thread>

#include "build_info.hpp"
#include "common/path_text.hpp"
#include "common/text.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/registry.hpp"
#include "update/install_journal.hpp"
#include "update/version.hpp"

namespace vkt::update {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kLook = 50ms;
// A stopped build that has not ended by then is left; its files are put back all the same.
constexpr auto kStopWait = 5s;

bool present(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

std::string seconds_text(std::chrono::milliseconds limit) {
  auto tenths = (limit.count() + 50) / 100;
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) {
    text += '.';
    text += std::to_string(tenths % 10);
  }
  return text;
}

// Stops the new build and waits a little for its end.
void stop(platform::Child& child) {
  (void)child.terminate();
  auto until = std::chrono::steady_clock::now() + kStopWait;
  while (std::chrono::steady_clock::now() < until) {
    auto ended = child.poll();
    if (!ended || *ended) return;
    std::this_thread::sleep_for(kLook);
  }
}

// Starts the new build and waits for its proof: the failure's detail, or nothing when it proved.
std::optional<std::string> judge(const TrialStart& start, const fs::path& proof) {
  std::vector<platform::EnvVar> env{{kTrialVariable, utf8_of(proof)}};
  auto child = platform::spawn(start.program, start.args, {}, env, start.streams);
  if (!child) return "the new launcher couldn't be started: " + child.error();
  std::chrono::milliseconds limit = trial_limit();
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (present(proof)) return std::nullopt;
    auto ended = child->poll();
    if (!ended || *ended) {
      // The proof may have come just before its end.
      if (present(proof)) return std::nullopt;
      if (!ended) return "the new launcher couldn't be watched: " + ended.error();
      return "the new launcher ended with code " + std::to_string(**ended) + " before it started";
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      stop(*child);
      if (present(proof)) return std::nullopt;
      return "the new launcher didn't start within " + seconds_text(limit) + " seconds";
    }
    std::this_thread::sleep_for(kLook);
  }
}

}  // namespace

std::chrono::milliseconds trial_limit() {
  if (auto text = platform::get_env("VKT_UPDATE_TRIAL_MS")) {
    long long ms = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), ms);
    if (ec == std::errc() && end == text->data() + text->size() && ms > 0) {
      return std::chrono::milliseconds(ms);
    }
  }
  return kTrialLimit;
}

fs::path skipped_path(const fs::path& data_dir) {
  return data_dir / "vkt-update-skipped.txt";
}

bool is_skipped(const fs::path& data_dir, std::string_view version) {
  auto text = platform::read_file(skipped_path(data_dir), 4096);
  if (!text) return false;
  std::string_view skipped = version_text(*text);
  return !skipped.empty() && skipped == version_text(version);
}

std::string skipped_sentence(std::string_view version) {
  return "Version " + std::string(version) +
         " didn't start on this computer, so updates skip it until a newer version comes out.";
}

void report_started() {
  static std::atomic<bool> reported{false};
  if (reported.exchange(true)) return;
  auto proof = platform::get_env(kTrialVariable);
  if (!proof || proof->empty()) return;
  (void)platform::replace_file(path_from_utf8(*proof), std::string(build::version) + "\n");
}

InstallOutcome install_and_try(const Place& place, const Release& release, const TrialStart& start,
                               const Sources& sources, const Progress& progress) {
  // Held from the install to the verdict: the new build's start-up and any other launcher leave
  // the journal and the ".old" files alone meanwhile.
  auto lock = lock_for_install(place.data_dir);
  if (!lock) return std::unexpected(lock.error());
  Place trying = place;
  trying.trial = !place.bundle;
  fs::path proof = trial_proof_path(place.data_dir);
  remove_quietly(proof);  // a stale one proves nothing
  if (auto installed = install_release_locked(trying, release, sources, progress); !installed) {
    return installed;
  }
  std::optional<Journal> journal = read_journal(place.data_dir);
  if (!trying.trial || !journal || journal->state != JournalState::trying) return {};

  std::optional<std::string> failed = judge(start, proof);
  if (!failed) {
    remove_journal(place.data_dir);
    remove_quietly(proof);
    // As after an install without a trial; the other ".old" files go at the next start.
    remove_quietly(with_old(place.game_dir / "update-files.txt"));
    return {};
  }

  // The version before comes back, journaled as an undone install is, so that a cut meanwhile is
  // finished at the next start.
  journal->state = JournalState::undoing;
  (void)write_journal(place.data_dir, *journal);
  bool whole = roll_back(*journal);
  if (whole) remove_journal(place.data_dir);
  remove_quietly(proof);
  (void)platform::replace_file(skipped_path(place.data_dir), release.version + "\n");
  if (place.installed) platform::set_installed_version(build::version);
  std::string running(build::version);
  std::string detail = *failed + "; " + running + " was put back";
  if (!whole) detail += " (the next start finishes it)";
  return std::unexpected(InstallFailure{
      "Update failed: " + release.version + " didn't start on this computer, so " + running +
          " was put back; updates skip " + release.version + " until a newer version comes out.",
      detail});
}

}  // namespace vkt::update
