// Update checks of many launchers behind one address (a campus, a cafe, a carrier's NAT) against
// a loopback stand-in of GitHub's API that allows 60 requests an hour per address and does not
// count a 304 Not Modified. Every check is the launcher's real one (find_latest_release_from,
// GitHub then the backup), each launcher with a data folder of its own; the stand-in takes the
// simulated time from this program (one process, a shared clock). Prints, for each model of the
// day, the share of checks that end with "GitHub is limiting update checks" without kept answers
// and with them. Run it by hand (about a minute); ctest only runs it with a few launchers.
//
// Without kept answers means the stand-in sends no ETag: the launcher then keeps nothing and asks
// plainly at every start, exactly as before answers were kept.
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "update/answer_cache.hpp"
#include "update/check.hpp"

namespace fs = std::filesystem;
using vkt::json;

namespace {

constexpr int kLimit = 60;  // requests an hour per address, without credentials
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 24 * kHour;
constexpr const char* kGithubPath = "/api/repos/o/r/releases/latest";

// GitHub's latest-release answer, about the size of a real one (notes, assets with their uploader).
std::string release_answer(const std::string& version) {
  json uploader = {{"login", "maintainer"}, {"id", 1}, {"type", "User"}, {"site_admin", false}};
  json assets = json::array();
  for (const char* platform : {"win", "linux"}) {
    std::string name = "VelmoorQuenra-" + version + "-" + platform + ".zip";
    assets.push_back({{"name", name},
                      {"browser_download_url",
                       "https://github.test/o/r/releases/download/v" + version + "/" + name},
                      {"size", 48u << 20},
                      {"digest", "sha256:" + std::string(64, 'a')},
                      {"content_type", "application/zip"},
                      {"uploader", uploader}});
  }
  std::string notes;
  for (int i = 0; notes.size() < 3000; ++i)
    notes += "* fixed thing " + std::to_string(i) + " that riders reported on the forum\n";
  json answer = {{"tag_name", "v" + version},
                 {"name", "Velmoor Quenra " + version},
                 {"html_url", "https://github.test/o/r/releases/tag/v" + version},
                 {"body", notes},
                 {"published_at", "2024-05-01T10:00:00Z"},
                 {"author", uploader},
                 {"assets", assets}};
  return vkt::dump(answer);
}

// The stand-in: GitHub's endpoint with its primary limit for one address, and a backup that is
// down (so that a limited check ends limited rather than answered by the backup).
class StandIn {
 public:
  std::atomic<std::int64_t> now{0};  // the simulated clock, seconds into the day

  StandIn() {
    server_.Get(kGithubPath, [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      std::int64_t t = now.load();
      if (window_start_ >= 0 && t >= window_start_ + kHour) {
        window_start_ = -1;  // GitHub's window begins at the first request after a reset
        used_ = 0;
      }
      std::string condition = req.get_header_value("If-None-Match");
      if (!condition.empty()) ++conditional_;
      if (send_etag_) res.set_header("ETag", etag_);
      // A 304 is answered and not counted, even once the hour's requests are used up.
      if (send_etag_ && condition == etag_) {
        ++not_modified_;
        res.status = 304;
        return;
      }
      res.set_header("x-ratelimit-limit", std::to_string(kLimit));
      res.set_header("x-ratelimit-resource", "core");
      if (used_ >= kLimit) {
        ++limited_;
        res.status = 403;
        res.set_header("x-ratelimit-remaining", "0");
        res.set_header("x-ratelimit-used", std::to_string(kLimit));
        res.set_header("x-ratelimit-reset", std::to_string(window_start_ + kHour));
        res.set_content(R"({"message":"API rate limit exceeded for 127.0.0.1.",)"
                        R"("documentation_url":"https://docs.github.com/rest"})",
                        "application/json");
        return;
      }
      if (window_start_ < 0) window_start_ = t;
      ++used_;
      ++counted_;
      res.set_header("x-ratelimit-remaining", std::to_string(kLimit - used_));
      res.set_header("x-ratelimit-used", std::to_string(used_));
      res.set_header("x-ratelimit-reset", std::to_string(window_start_ + kHour));
      res.status = 200;
      res.set_content(body_, "application/json");
    });
    server_.Get("/backup/v1/latest",
                [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~StandIn() {
    server_.stop();
    thread_.join();
  }

  vkt::update::Sources sources() const {
    vkt::update::Sources s;
    std::string base = "http://127.0.0.1:" + std::to_string(port_);
    s.github_api = base + "/api";
    s.github_web = "https://github.test";
    s.github_repo = "o/r";
    s.backup_url = base + "/backup";
    return s;
  }
  // A new day: the release answered, whether ETags are sent, and every count at zero.
  void reset(const std::string& version, bool send_etag) {
    std::lock_guard lock(mutex_);
    publish_locked(version);
    send_etag_ = send_etag;
    window_start_ = -1;
    used_ = 0;
    counted_ = not_modified_ = limited_ = conditional_ = 0;
  }
  void publish(const std::string& version) {
    std::lock_guard lock(mutex_);
    publish_locked(version);
  }
  struct Counts {
    long counted, not_modified, limited, conditional;
  };
  Counts counts() {
    std::lock_guard lock(mutex_);
    return {counted_, not_modified_, limited_, conditional_};
  }

 private:
  void publish_locked(const std::string& version) {
    body_ = release_answer(version);
    etag_ = "W/\"" + version + "\"";
  }
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::string body_;                                                     // guarded by mutex_
  std::string etag_;                                                     // guarded by mutex_
  bool send_etag_ = false;                                               // guarded by mutex_
  std::int64_t window_start_ = -1;                                       // guarded by mutex_
  int used_ = 0;                                                         // guarded by mutex_
  long counted_ = 0, not_modified_ = 0, limited_ = 0, conditional_ = 0;  // guarded by mutex_
};

struct Model {
  const char* name;
  bool warm;                                // every launcher holds the answer of an earlier day
  std::optional<std::int64_t> new_release;  // when a new release is published
};

struct Outcome {
  long checks = 0, limited = 0, other_failures = 0;
  long after_release = 0, found_new = 0;  // checks after the new release, and those that saw it
  long limited_after_release = 0;
  StandIn::Counts counts{};
};

Outcome run_day(StandIn& stand_in, const Model& model, bool keep, const fs::path& root,
                int launchers, int starts) {
  stand_in.reset("1.0.0", true);
  std::vector<fs::path> folders(static_cast<std::size_t>(launchers));
  for (int i = 0; i < launchers; ++i) {
    folders[i] = root / ("launcher-" + std::to_string(i));
    fs::create_directories(folders[i]);
  }
  vkt::update::Sources sources = stand_in.sources();
  if (model.warm && keep) {
    // The answer an earlier day left: one real check, its kept file copied to every launcher.
    fs::path seed = root / "seed";
    fs::create_directories(seed);
    if (!vkt::update::find_latest_release_from("", seed, "linux", sources)) std::exit(1);
    fs::path kept = vkt::update::kept_answer_file(seed, sources.github_endpoint());
    for (const fs::path& folder : folders) {
      fs::create_directories(folder / vkt::update::kKeptAnswersFolder);
      fs::copy_file(kept, vkt::update::kept_answer_file(folder, sources.github_endpoint()));
    }
    fs::remove_all(seed);
  }
  stand_in.reset("1.0.0", keep);

  // The same start times with and without kept answers: a fixed seed per model.
  std::mt19937_64 random(std::hash<std::string>{}(model.name));
  std::uniform_int_distribution<std::int64_t> when(0, kDay - 1);
  std::vector<std::pair<std::int64_t, int>> schedule;
  for (int i = 0; i < launchers; ++i) {
    for (int s = 0; s < starts; ++s)
      schedule.emplace_back(when(random), i);
  }
  std::sort(schedule.begin(), schedule.end());

  const std::string limited_sentence = vkt::update::two_source_sentence(
      {vkt::net::Kind::RateLimited, 403, ""}, {vkt::net::Kind::Http, 503, ""});
  Outcome outcome;
  bool published = false;
  for (const auto& [t, launcher] : schedule) {
    if (model.new_release && !published && t >= *model.new_release) {
      stand_in.publish("1.1.0");
      published = true;
    }
    stand_in.now = t;
    auto found = vkt::update::find_latest_release_from("", folders[launcher], "linux", sources);
    ++outcome.checks;
    if (published) ++outcome.after_release;
    if (found && *found) {
      if ((*found)->version == "1.1.0") ++outcome.found_new;
    } else if (!found && found.error() == limited_sentence) {
      ++outcome.limited;
      if (published) ++outcome.limited_after_release;
    } else {
      ++outcome.other_failures;
      if (outcome.other_failures == 1) {
        std::fprintf(stderr, "unexpected: %s\n", found ? "no release" : found.error().c_str());
      }
    }
  }
  outcome.counts = stand_in.counts();
  fs::remove_all(root);
  return outcome;
}

double percent(long part, long whole) {
  return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

int main(int argc, char** argv) {
  int launchers = 10000;
  int starts = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--launchers") == 0) launchers = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--starts") == 0) starts = std::atoi(argv[i + 1]);
  }
  if (launchers < 1 || starts < 1) {
    std::fprintf(stderr, "usage: %s [--launchers N] [--starts S]\n", argv[0]);
    return 2;
  }
  // Thousands of small data folders: on the memory-backed file system when there is one.
  fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  fs::path root = base / ("vkt-rate-limit-bench-" + std::to_string(::getpid()));

  const Model models[] = {
      {"steady day: answers kept from an earlier day, a new release at 12:00", true, 12 * kHour},
      {"cold first day: nothing kept yet, no new release", false, std::nullopt},
  };
  std::printf(
      "%d launchers behind one address, %d starts each at random times over one day (%ld checks a "
      "day); each start runs one update check.\nStand-in of GitHub's API: %d requests an hour per "
      "address (the window opens at the first request after a reset, as GitHub's does); a 304 Not "
      "Modified is answered and not counted even once they are used up; over the limit, 403 with "
      "x-ratelimit-remaining: 0. The backup is down, so a limited check ends limited.\n"
      "Before: the launcher keeps no answer (the stand-in sends no ETag) and asks plainly at every "
      "start. After: each answer is kept with its ETag and asked for with If-None-Match.\n\n",
      launchers, starts, static_cast<long>(launchers) * starts, kLimit);

  StandIn stand_in;
  auto start = std::chrono::steady_clock::now();
  bool consistent = true;
  for (const Model& model : models) {
    std::printf("%s\n", model.name);
    double shares[2] = {};
    for (bool keep : {false, true}) {
      Outcome o = run_day(stand_in, model, keep, root, launchers, starts);
      shares[keep] = percent(o.limited, o.checks);
      std::printf(
          "  %-7s RateLimited %6.2f %% of %ld checks; GitHub answered %ld in full, %ld "
          "not modified, refused %ld",
          keep ? "after:" : "before:", shares[keep], o.checks, o.counts.counted,
          o.counts.not_modified, o.counts.limited);
      if (model.new_release) {
        long before_release = o.checks - o.after_release;
        std::printf(
            "\n          RateLimited before 12:00 %.2f %%, after 12:00 %.2f %%; %.1f %% of the "
            "checks after 12:00 found the new release",
            percent(o.limited - o.limited_after_release, before_release),
            percent(o.limited_after_release, o.after_release),
            percent(o.found_new, o.after_release));
      }
      std::printf("\n");
      if (o.other_failures != 0 || (!keep && o.counts.conditional != 0)) consistent = false;
    }
    if (shares[1] > shares[0]) consistent = false;
    std::printf("  RateLimited share before %.2f %%, after %.2f %%\n\n", shares[0], shares[1]);
  }
  std::printf("run time %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  std::error_code ignored;
  fs::remove_all(root, ignored);
  if (!consistent) std::printf("UNEXPECTED: a check failed otherwise, or kept answers did worse\n");
  return consistent ? 0 : 1;
}
