// Installs through real `velmoor-quenra --stdio` processes cut short by SIGKILL, and two
// launchers over one game folder: after one more start the game folder is wholly one version.
#include <gtest/gtest.h>
#include <signal.h>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "loopback.hpp"
#include "support/stdio_client.hpp"
#include "support/zip_maker.hpp"

namespace vkt::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes)
    c = static_cast<char>(random());
  return bytes;
}

using Tree = std::map<std::string, std::string>;
// The player's update source names one package; install_update takes only what check_update found.
std::string manifest(const std::string& version, const std::string& url, const std::string& zip) {
  return dump(
      json{{"version", version},
           {"platforms",
            {{"linux", {{"url", url}, {"sha256", sha256_hex(zip)}, {"size", zip.size()}}}}}});
}

json found_release(StdioHost& host) {
  json answer = host.request("check_update");
  if (!answer["ok"].get<bool>()) throw std::runtime_error("check_update: " + dump(answer));
  return answer["value"]["release"];
}

// One more start of the launcher over the game folder: its start-up tidies, then it ends.
void start_once(const fs::path& game) {
  StdioHost host({.game_dir = game});
  ASSERT_EQ(host.close_and_wait(), 0) << host.stderr_text();
}

// The launcher runs from the game folder as `vq` (a link to the built one), so an update replaces
// the running program, as it does for players; each package brings its own `vq`, a script that
// proves it started and ends, which the launcher tries and starts after a successful install.
void put_launcher(const fs::path& game) {
  std::error_code ec;
  fs::remove(game / "vq", ec);
  fs::create_hard_link(VKT_LAUNCHER_EXE, game / "vq", ec);
  if (ec) fs::copy_file(VKT_LAUNCHER_EXE, game / "vq");
}

// The package's `vq`: it proves it started when the installing launcher tries it, then ends.
std::string vq_script(const std::string& version) {
  return "#!/bin/sh\n# " + version +
         "\n[ -z \"$VKT_UPDATE_TRIAL\" ] || echo started > \"$VKT_UPDATE_TRIAL\"\n";
}

std::string package(const std::string& version, unsigned seed, std::size_t large) {
  std::string top = "VelmoorQuenra-" + version + "/";
  return build_zip({
      {.name = top + "vkt.exe", .data = "game " + version, .deflated = true, .unix_mode = 0100755},
      {.name = top + "vq", .data = vq_script(version), .unix_mode = 0100755},
      {.name = top + "data.pak", .data = noise(large, seed)},
      {.name = top + "readme.txt", .data = "read me " + version, .deflated = true},
      {.name = top + "lang.txt",
       .data = std::string(300000, 'a' + static_cast<char>(seed % 20)),
       .deflated = true},
  });
}

// Kills install_update at random moments in the download, the unpacking and the replacement,
// starts the launcher once more each time, and asks whether the game folder is wholly the version
// it had or wholly the new one. The two packages take turns, so each round starts from the
// outcome of the one before.
TEST(InterruptedInstall, AKillAtAnyMomentLeavesOneWholeVersion) {
  constexpr std::size_t kLarge = 16 << 20;
  Site site;
  const std::string zips[2] = {package("0.9.0", 1, kLarge), package("0.9.1", 2, kLarge)};
  site.answer("/a.zip", 200, zips[0], "application/zip");
  site.answer("/b.zip", 200, zips[1], "application/zip");
  site.answer("/a.json", 200, manifest("0.9.0", "a.zip", zips[0]));
  site.answer("/b.json", 200, manifest("0.9.1", "b.zip", zips[1]));
  const std::string sources[2] = {site.url("/a.json"), site.url("/b.json")};
  TempDir root;
  fs::path game = root / "game";
  fs::create_directories(game);
  write_file(game / "vkt.exe", "game 0.8.12");
  write_file(game / "saves" / "card1.ps2", "a memory card");
  write_file(game / "notes-of-mine.txt", "the player's own file");

  // install_update from the launcher in the game folder; `kill_after` (counted from the request)
  // cuts it short. Whether it was killed (else it finished, which ends the launcher with 0) and in
  // which step; `took`, when given, is how long the request took to end the launcher.
  auto install = [&](int which, std::optional<std::chrono::microseconds> kill_after,
                     std::string* step, std::chrono::microseconds* took = nullptr) {
    put_launcher(game);
    StdioHost host(
        {.game_dir = game, .env = {{"VKT_UPDATE_URL", sources[which]}}, .program = game / "vq"});
    json release = found_release(host);
    auto began = std::chrono::steady_clock::now();
    host.call("install_update", {{"release", release}});
    if (kill_after) {
      std::this_thread::sleep_for(*kill_after);
      if (step) {
        *step = fs::exists(game / "vkt-update-journal.txt")    ? "replace"
                : fs::exists(game / "vkt-update" / "unpacked") ? "unpack"
                                                               : "download";
      }
      ::kill(host.pid(), SIGKILL);
    }
    bool killed = host.close_and_wait(60s) != 0;
    if (took) {
      *took = std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::steady_clock::now() - began);
    }
    return killed;
  };

  // The whole versions, and how long a whole install takes.
  start_once(game);
  Tree whole[2];
  std::chrono::microseconds full{};
  for (int which : {0, 1}) {
    std::chrono::microseconds took{};
    ASSERT_FALSE(install(which, std::nullopt, nullptr, &took));
    full = std::max(full, took);
    start_once(game);
    whole[which] = test::folder_tree(game);
    ASSERT_EQ(read_file(game / "vq"), vq_script(which ? "0.9.1" : "0.9.0"));
  }

  std::mt19937 random(20261214);
  std::uniform_int_distribution<std::int64_t> moment(0, full.count());
  int current = 1, killed = 0, rounds = 0, old_count = 0, new_count = 0, other = 0;
  std::map<std::string, int> steps;
  // A busy machine stretches some installs past their moment: the rounds go on until enough
  // kills have landed inside one, a few of them in each step (the unpacking is the shortest).
  while ((killed < 110 || steps["unpack"] < 3 || steps["replace"] < 3) && rounds < 1000) {
    ++rounds;
    int next = 1 - current;
    Tree old_tree = whole[current];
    old_tree["vq"] = sha256_hex(read_file(VKT_LAUNCHER_EXE));  // the launcher that ran
    std::string step;
    bool was_killed = install(next, std::chrono::microseconds(moment(random)), &step);
    if (was_killed) {
      ++killed;
      ++steps[step];
    }
    start_once(game);
    Tree now = test::folder_tree(game);
    if (now == whole[next]) {
      ++new_count;
      current = next;
    } else if (now == old_tree) {
      ++old_count;
    } else {
      ++other;
      ADD_FAILURE() << "round " << rounds << " (" << step
                    << ") ended neither old nor new: " << ::testing::PrintToString(now);
      break;
    }
  }
  std::printf(
      "kills %d (download %d, unpack %d, replace %d) in %d rounds, %zu MiB file: "
      "old %d, new %d, other %d\n",
      killed, steps["download"], steps["unpack"], steps["replace"], rounds, kLarge >> 20, old_count,
      new_count, other);
  EXPECT_EQ(other, 0);
  EXPECT_GE(killed, 100);
  EXPECT_GT(steps["replace"], 0);
  EXPECT_GT(steps["unpack"], 0);
  EXPECT_EQ(read_file(game / "notes-of-mine.txt"), "the player's own file");
  EXPECT_EQ(read_file(game / "saves" / "card1.ps2"), "a memory card");
}

// While one launcher installs, a second one starts (its start-up leaves the first one's download
// alone) and its install_update is refused; the first one's install then completes.
TEST(InterruptedInstall, ASecondLauncherNeitherTidiesNorInstallsDuringAnInstall) {
  // The package's answer stops half-way until the second launcher has had its say.
  std::mutex mutex;
  std::condition_variable changed;
  bool go_on = false;
  std::string zip = package("0.9.0", 3, 4 << 20);
  WebServer server;
  server.routes().Get("/slow.zip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(zip.size(), "application/zip",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset >= zip.size() / 2) {
                                 std::unique_lock lock(mutex);
                                 changed.wait_for(lock, 60s, [&] { return go_on; });
                               }
                               std::size_t end =
                                   offset < zip.size() / 2 ? zip.size() / 2 : zip.size();
                               sink.write(zip.data() + offset, end - offset);
                               return true;
                             });
  });
  server.routes().Get("/latest.json", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(manifest("0.9.0", "slow.zip", zip), "application/json");
  });
  server.start();
  const EnvChanges source = {{"VKT_UPDATE_URL", server.base() + "/latest.json"}};
  auto let_go = [&] {
    std::lock_guard lock(mutex);
    go_on = true;
    changed.notify_all();
  };
  // Whatever fails below, the answer goes on before the server stops.
  std::shared_ptr<void> let_go_at_the_end(nullptr, [&](void*) { let_go(); });

  TempDir root;
  fs::path game = root / "game";
  fs::create_directories(game);
  write_file(game / "vkt.exe", "game 0.8.12");
  put_launcher(game);
  StdioHost first({.game_dir = game, .env = source, .program = game / "vq"});
  first.call("install_update", {{"release", found_release(first)}});
  first.event("update-progress");
  fs::path package_file = game / "vkt-update" / "VelmoorQuenra-0.9.0.zip";
  ASSERT_TRUE(fs::exists(package_file));

  {
    StdioHost second({.game_dir = game, .env = source});
    json answer = second.request("install_update", {{"release", found_release(second)}});
    EXPECT_EQ(answer["error"],
              "Update failed: another launcher is installing an update; try again once it is "
              "done.");
    EXPECT_TRUE(fs::exists(package_file)) << "the second launcher's start-up removed it";
    EXPECT_EQ(second.close_and_wait(), 0);
  }

  let_go();
  EXPECT_EQ(first.close_and_wait(60s), 0) << first.stderr_text();
  EXPECT_EQ(read_file(game / "vkt.exe"), "game 0.9.0");
  EXPECT_EQ(read_file(game / "update-files.txt"), "data.pak\nlang.txt\nreadme.txt\nvkt.exe\nvq\n");
  EXPECT_FALSE(fs::exists(game / "vkt-update"));
}

}  // namespace
}  // namespace vkt::test
