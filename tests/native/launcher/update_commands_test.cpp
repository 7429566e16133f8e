// check_update, install_update and server_status through a real `velmoor-quenra --stdio`, with
// loopback servers as the player's update source, the package server and the race server.
#include <gtest/gtest.h>

#include <thread>

#include "build_info.hpp"
#include "loopback.hpp"
#include "support/stdio_client.hpp"
#include "support/zip_maker.hpp"

namespace vkt::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each tuple is a name, its bytes and a unix mode, and every item is stored deflated.
std::string make_zip(const std::vector<std::tuple<std::string, std::string, unsigned>>& entries) {
  std::vector<ZipItem> items;
  for (const auto& [name, bytes, mode] : entries)
    items.push_back({.name = name, .data = bytes, .deflated = true, .unix_mode = mode});
  return build_zip(items);
}

// The manifest names only a linux package, and its size is fixed at 10 unless a test overwrites
// it.
json manifest(const std::string& version, const std::string& url, const std::string& digest) {
  return {{"version", version},
          {"platforms", {{"linux", {{"url", url}, {"sha256", digest}, {"size", 10}}}}}};
}

TEST(UpdateCommands, CheckUpdateAsksThePlayersSource) {
  Site site;
  // The package URL is relative. The expected answer shows it resolved against the site, with the
  // manifest's own address as the release page.
  site.answer("/newer", 200, dump(manifest("99.0.0", "pkg.zip", std::string(64, 'a'))));
  site.answer("/same", 200,
              dump(manifest(std::string(build::version), "pkg.zip", std::string(64, 'a'))));
  // A flat manifest without platforms gives no release at all.
  site.answer("/none", 200, R"({"version":"99.0.0","url":"w.zip","sha256":"x"})");
  // HTTP 429 becomes the "limiting checks" error, and the log line proves which source was asked.
  site.answer("/limited", 429, "{}");
  TempDir game;
  const std::pair<std::string, std::string> cases[] = {
      {"/newer", R"({"release":{"version":"99.0.0","url":")" + site.url("/pkg.zip") +
                     R"(","sha256":")" + std::string(64, 'a') + R"(","size":10,"page":")" +
                     site.url("/newer") + R"(","notes":"","published":""},"newer":true})"},
      {"/same", R"("newer":false})"},
      {"/none", R"({"release":null,"newer":false})"},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    // The options are built positionally: the game folder, then the environment.
    StdioHost host({game.path(), {{"VKT_UPDATE_URL", site.url(path)}}});
    json answer = host.request("check_update");
    ASSERT_TRUE(answer["ok"]) << dump(answer);
    EXPECT_TRUE(dump(answer["value"]).ends_with(expected)) << dump(answer["value"]);
  }
  StdioHost host({game.path(), {{"VKT_UPDATE_URL", site.url("/limited")}}});
  json answer = host.request("check_update");
  EXPECT_EQ(answer["error"],
            "Your update source is limiting checks; try again later. You can "
            "still play " +
                std::string(build::version) + ".");
  EXPECT_NE(read_file(game / "launcher.log").find(" update check: " + site.url("/limited")),
            std::string::npos);
}

TEST(UpdateCommands, InstallUpdateRefusesAnUnsoundReleaseAndLogsFailures) {
  Site site;
  site.json_at("/latest", manifest("0.9.0", "missing.zip", std::string(64, 'a')));
  TempDir game;
  StdioHost host({game.path(), {{"VKT_UPDATE_URL", site.url("/latest")}}});
  // The release check_update returned is the sound baseline. Each unsound variant below changes
  // one member of it.
  json sound = host.request("check_update")["value"]["release"];
  ASSERT_EQ(sound["url"], site.url("/missing.zip"));
  const std::pair<const char*, json> unsound[] = {
      {"sha256", "abc"}, {"version", "0.9"}, {"version", 9}, {"url", "file:///etc/passwd"}};
  for (const auto& [member, value] : unsound) {
    json release = sound;
    release[member] = value;
    json answer = host.request("install_update", {{"release", release}});
    EXPECT_EQ(answer["error"],
              "command install_update: the argument release must be a release as check_update "
              "gave it")
        << member;
  }
  // Only the check reached the site, so every rejected install failed before any download.
  EXPECT_EQ(site.asked(), 1);

  // The sound release passes validation and fails only at the download, which gets a 404 from the
  // site. The failure is both answered and logged.
  json failed = host.request("install_update", {{"release", sound}});
  EXPECT_EQ(failed["error"],
            "Update failed: the download couldn't reach the download server (the request was "
            "refused, HTTP 404).");
  std::string log = read_file(game / "launcher.log");
  EXPECT_NE(log.find(" update to 0.9.0 failed: download " + site.url("/missing.zip") + ": "),
            std::string::npos)
      << log;
  // A failed install leaves the launcher able to exit normally.
  EXPECT_EQ(host.close_and_wait(), 0);
}

TEST(UpdateCommands, InstallUpdateRestartsTheNewLauncher) {
  Site site;
  TempDir game;
  // The launcher runs from the game folder, so the update replaces the running file itself.
  fs::path launcher = game / "velmoor-quenra";
  // The real launcher is copied into the game folder, so the install has to replace the very file
  // that is running.
  fs::copy_file(VKT_LAUNCHER_EXE, launcher);
  std::string old_launcher = read_file(launcher);
  // The new launcher is tried headless first (it proves it started when the old one asks), then
  // started as before.
  std::string restarted =
      "#!/bin/sh\necho \"restarted with $# arguments\" >> \"$VKT_GAME_DIR/marker\"\n"
      "[ -z \"$VKT_UPDATE_TRIAL\" ] || echo started > \"$VKT_UPDATE_TRIAL\"\n";
  // Entries sit under a versioned top folder. The files end up directly in the game folder, as
  // update-files.txt shows below.
  std::string zip = make_zip({{"VelmoorQuenra-0.9.0/vkt.exe", "game", 0100755},
                              {"VelmoorQuenra-0.9.0/velmoor-quenra", restarted, 0100755}});
  site.answer("/pkg.zip", 200, zip, "application/octet-stream");

  // The real digest and size are used, so the download passes its checks this time.
  json latest = manifest("0.9.0", "pkg.zip", sha256_hex(zip));
  latest["platforms"]["linux"]["size"] = zip.size();
  site.json_at("/latest", latest);

  // The fourth option makes the host run the copied launcher instead of the built one.
  StdioHost host({game.path(), {{"VKT_UPDATE_URL", site.url("/latest")}}, {}, launcher});
  json release = host.request("check_update")["value"]["release"];
  // call returns the request id without waiting. The progress event's total must match the package
  // size.
  int id = host.call("install_update", {{"release", release}});
  json progress = host.event("update-progress");
  EXPECT_EQ(progress["payload"]["total"], zip.size());

  // The loop waits up to 20 s for the second start, the one with no arguments.
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (read_file(game / "marker").find("0 arguments") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  // The argument count tells the two starts apart: the trial start passes one argument, the normal
  // restart none.
  EXPECT_EQ(read_file(game / "marker"), "restarted with 1 arguments\nrestarted with 0 arguments\n");
  EXPECT_EQ(host.close_and_wait(), 0);
  // The old launcher never answers the install request before it hands over.
  for (const json& line : host.lines())
    EXPECT_NE(line.value("id", json()), id) << dump(line);
  EXPECT_EQ(read_file(launcher), restarted);
  // The replaced launcher is kept beside the new one as a .old file. No log is written because
  // nothing failed.
  EXPECT_EQ(read_file(game / "velmoor-quenra.old"), old_launcher);
  EXPECT_EQ(read_file(game / "update-files.txt"), "velmoor-quenra\nvkt.exe\n");
  EXPECT_FALSE(fs::exists(game / "launcher.log"));
}

// Only the release the last check found is installed, and never while a game runs.
TEST(UpdateCommands, InstallUpdateTakesOnlyTheFoundReleaseAndNoneWhileTheGameRuns) {
  Site site;
  site.json_at("/latest", manifest("0.9.0", "pkg.zip", std::string(64, 'a')));
  site.json_at("/none", {{"version", "0.9.0"}, {"platforms", json::object()}});
  TempDir game;
  fs::copy_file(VKT_STAND_IN_GAME, game / "vkt.exe");
  StdioHost host(
      {game.path(), {{"VKT_UPDATE_URL", site.url("/latest")}, {"VKT_STANDIN_RUN_MS", "30000"}}});
  const std::string elsewhere =
      "This update isn't the one the last check found; check for updates again.";

  json found = host.request("check_update")["value"]["release"];
  ASSERT_TRUE(found.is_object());
  json other_url = found;
  other_url["url"] = site.url("/elsewhere.zip");
  json other_digest = found;
  other_digest["sha256"] = std::string(64, 'b');
  json other_version = found;
  other_version["version"] = "0.9.1";
  // Each variant differs from the found release in one member, and each is refused with the same
  // message.
  for (const json& release : {other_url, other_digest, other_version}) {
    EXPECT_EQ(host.request("install_update", {{"release", release}})["error"], elsewhere)
        << dump(release);
  }

  // While the game runs, even the exact found release is refused.
  ASSERT_EQ(host.request("play")["value"], nullptr);
  EXPECT_EQ(host.request("install_update", {{"release", found}})["error"],
            "Close the game before installing the update.");
  EXPECT_EQ(host.request("stop_game")["value"], nullptr);
  // Waiting for game-exited ensures the game is gone before this host closes.
  host.event("game-exited");
  // None of the refusals ever asked for the package, and none was logged.
  EXPECT_EQ(site.asked("/pkg.zip"), 0);
  EXPECT_FALSE(fs::exists(game / "launcher.log"));
  host.close_and_wait();

  // A launcher that has not found it (this one checked nothing) takes nothing.
  StdioHost fresh({game.path()});
  EXPECT_EQ(fresh.request("install_update", {{"release", found}})["error"], elsewhere);
  EXPECT_EQ(site.asked("/pkg.zip"), 0);
}

TEST(UpdateCommands, ServerStatusAsksTheSettingsServer) {
  WebServer race;
  race.routes().Get("/v1/lobbies", [](const httplib::Request&, httplib::Response& res) {
    // Lobbies are counted as races, and their players are summed as riders. A lobby without
    // players counts as 0, so 2 + 5 + 0 gives 7.
    res.set_content(R"({"lobbies":[{"players":2},{"players":5},{}],"minVersion":"0.9"})",
                    "application/json");
  });
  race.start();
  TempDir game;
  // The base's first four characters, its http scheme, become "ws". The launcher is given a
  // websocket address with a trailing slash and still reaches /v1/lobbies.
  StdioHost host({game.path(), {{"VKT_NET_SERVER", "ws" + race.base().substr(4) + "/"}}});
  json answer = host.request("server_status");
  EXPECT_EQ(dump(answer["value"]), R"({"races":3,"riders":7,"min_version":"0.9"})");

  // An empty server setting makes server_status fail instead of asking anywhere.
  StdioHost empty({game.path(), {{"VKT_NET_SERVER", ""}}});
  EXPECT_FALSE(empty.request("server_status")["ok"]);
}

}  // namespace
}  // namespace vkt::test
