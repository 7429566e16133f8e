// A new build on trial. After an install the running launcher starts its new self and waits for
// it to prove it started (update/install_journal.hpp keeps what undoes the install meanwhile);
// one that ends first, can't be started or stays silent past the limit is stopped, the version
// before it is put back, and later checks skip the version that failed. The launcher that waits
// holds the install lock from the install to the verdict. Any thread; blocks.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"
#include "update/install.hpp"

namespace vkt::update {

// How long a new build has to prove it started: time enough for a slow disk and a cold start.
inline constexpr std::chrono::seconds kTrialLimit{30};

// The variable through which the waiting launcher names the file of the proof to the new build.
inline constexpr const char* kTrialVariable = "VKT_UPDATE_TRIAL";

// kTrialLimit, or VKT_UPDATE_TRIAL_MS milliseconds when that is set to a number (for tests).
std::chrono::milliseconds trial_limit();

// How the new build is started for its trial: the launcher's own program, with the arguments and
// standard streams of the way it runs (the window: none; headless: --stdio, on the null device).
struct TrialStart {
  std::filesystem::path program;
  std::vector<std::string> args;
  platform::Streams streams = platform::Streams::inherit;
};

// Installs the release under the install lock, then starts the new build and judges it. Done:
// the new build proved it started (a window start runs on; a headless one has ended). A failed
// trial answers the player's sentence once the old version is back (or, when a file couldn't be
// put back yet, once the journal says the next start finishes it).
InstallOutcome install_and_try(const Place& place, const Release& release, const TrialStart& start,
                               const Sources& sources = {}, const Progress& progress = {});

// data folder/vkt-update-skipped.txt: the version whose trial failed.
std::filesystem::path skipped_path(const std::filesystem::path& data_dir);

// Whether `version` is the one whose trial failed here; a newer release is never skipped.
bool is_skipped(const std::filesystem::path& data_dir, std::string_view version);

// The player's sentence for a release that the checks skip.
std::string skipped_sentence(std::string_view version);

// Said by a new build once it has started (the page's first call, the stdio host's start): when
// a launcher waits for it (kTrialVariable), the proof is written. Once per process.
void report_started();

}  // namespace vkt::update
