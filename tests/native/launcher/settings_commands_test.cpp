// The settings commands through the real stdio host.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/process.hpp"
#include "settings/ini.hpp"
#include "settings/table.hpp"
#include "support/stdio_client.hpp"
#include "support/temp_dir.hpp"

namespace vkt::test {
namespace {

TEST(SettingsCommands, SchemaSaveAndRiderNameThroughTheHost) {
  TempDir game;
  StdioHost host({.game_dir = game.path()});

  json schema = host.request("settings_schema");
  ASSERT_EQ(schema["ok"], true) << schema;
  ASSERT_EQ(schema["value"].size(), settings::table().size());
  EXPECT_EQ(schema["value"][0]["key"], "iso");
  auto name_at = static_cast<std::size_t>(settings::find("name") - settings::table().data());
  EXPECT_EQ(schema["value"][name_at]["rule"]["max"], 12);

  json saved = host.request("save_setting", {{"key", "VKT_WINDOW"}, {"value", "windowed"}});
  EXPECT_EQ(saved["ok"], true) << saved;
  EXPECT_TRUE(saved["value"].is_null());
  json size = host.request("save_setting", {{"key", "size"}, {"value", "1280x720"}});
  EXPECT_EQ(size["ok"], true) << size;
  EXPECT_TRUE(read_file(game / "vkt.ini")
                  .ends_with(" override them.\nwindow = windowed\nwidth = 1280\nheight = 720\n"));

  json bad = host.request("save_setting", {{"key", "window"}, {"value", "a\r\nb"}});
  EXPECT_EQ(bad["ok"], false);
  EXPECT_EQ(bad["error"], "can't save vkt.ini: not a setting: window");
  json missing = host.request("save_setting", {{"key", "window"}});
  EXPECT_EQ(missing["ok"], false);

  struct Case {
    std::string typed;
    std::string clean;
  };
  const Case names[] = {
      {"  ab-c d!!  ", "AB-C D"},
      {"            ABC", ""},
      {"abcdefghijklmnop", "ABCDEFGHIJKL"},
      {"\xC3\x89"
       "cole",
       "COLE"},
      {"rider_1", "RIDER1"},
      {"", ""},
      {"a\tb\xF0\x9F\x9A\xB2 c", "AB C"},
  };
  for (const Case& c : names) {
    json answer = host.request("rider_name", {{"text", c.typed}});
    EXPECT_EQ(answer["value"], c.clean) << c.typed;
  }
  EXPECT_EQ(host.close_and_wait(), 0);
}

// The schema and the values object exactly as the page gets them, for a settings file holding
// control characters, quotes, bytes that are not UTF-8 and values in odd letter case.
TEST(SettingsCommands, SchemaAndValuesReachThePageByteForByte) {
  const std::filesystem::path wire = VKT_WIRE_DIR;
  TempDir game;
  write_file(game / "vkt.ini", read_file(wire / "vkt.ini"));
  StdioHost host({.game_dir = game.path()});
  json schema = host.request("settings_schema");
  json snapshot = host.request("snapshot");
  ASSERT_EQ(schema["ok"], true) << schema;
  ASSERT_EQ(snapshot["ok"], true) << snapshot;
  // The schema is kept pretty-printed, so a failing difference reads line by line; the values keep
  // the launcher's own compact line, whose escapes are the point: a dump of a value read from that
  // line gives its bytes back.
  EXPECT_EQ(schema["value"].dump(2), json::parse(read_file(wire / "schema.json")).dump(2));
  EXPECT_EQ(dump(snapshot["value"]["settings"]) + "\n", read_file(wire / "values.json"));
  EXPECT_EQ(host.close_and_wait(), 0);
}

TEST(SettingsCommands, SettingsOffSavesNothing) {
  TempDir game;
  StdioHost host({.game_dir = game.path(), .env = {{"VKT_SETTINGS", "NONE"}}});
  json saved = host.request("save_setting", {{"key", "fps"}, {"value", "60"}});
  EXPECT_EQ(saved["ok"], false);
  EXPECT_EQ(saved["error"], "settings are off (VKT_SETTINGS)");
  EXPECT_EQ(host.close_and_wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(game / "vkt.ini"));
  EXPECT_FALSE(std::filesystem::exists(game / "NONE"));
}

TEST(SettingsCommands, TextsThatWouldNotReadBackAreRefused) {
  TempDir game;
  const std::string before = "; mine\nserver = race.example\n";
  write_file(game / "vkt.ini", before);
  // A real disc image's path may hold a double quote on Linux; the refusal comes before the file
  // is looked at, so any file serves.
  write_file(game / "my \"best\" disc.iso", "bytes");
  StdioHost host({.game_dir = game.path()});
  struct Case {
    std::string command;
    json args;
    std::string error;
  };
  const Case cases[] = {
      {"save_setting",
       {{"key", "server"}, {"value", "race\"quoted\".example"}},
       "can't save vkt.ini: a value can't hold a double quote (\")"},
      {"save_setting",
       {{"key", "server"}, {"value", std::string("race\0.example", 13)}},
       "can't save vkt.ini: a value can't hold a NUL character"},
      {"pick_disc",
       {{"path", std::string("/tmp\0x", 6)}},
       "can't save vkt.ini: a value can't hold a NUL character"},
      {"pick_disc",
       {{"path", (game / "my \"best\" disc.iso").string()}},
       "can't save vkt.ini: a value can't hold a double quote (\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    json answer = host.request(c.command, c.args);
    EXPECT_EQ(answer["ok"], false) << answer;
    EXPECT_EQ(answer["error"], c.error);
    EXPECT_EQ(read_file(game / "vkt.ini"), before);
  }
  EXPECT_EQ(host.close_and_wait(), 0);
}

TEST(SettingsCommands, SeveralLaunchersSavingAtOnceLoseNothing) {
  TempDir game(TempDir::in_memory);
  constexpr int kHosts = 3;
  constexpr int kSaves = 200;
  std::vector<std::unique_ptr<StdioHost>> hosts;
  for (int h = 0; h < kHosts; ++h)
    hosts.push_back(std::make_unique<StdioHost>(HostOptions{.game_dir = game.path()}));
  // Every host streams its saves without waiting, so that the saves of all hosts interleave.
  std::vector<std::vector<int>> ids(kHosts);
  for (int i = 0; i < kSaves; ++i) {
    for (int h = 0; h < kHosts; ++h) {
      std::string key = "host" + std::to_string(h) + "_" + std::to_string(i);
      ids[h].push_back(
          hosts[h]->call("save_setting", {{"key", key}, {"value", std::to_string(i)}}));
    }
  }
  for (int h = 0; h < kHosts; ++h) {
    for (int id : ids[h]) {
      json answer = hosts[h]->answer(id, std::chrono::seconds(60));
      ASSERT_EQ(answer["ok"], true) << answer;
    }
  }
  std::string text = read_file(game / "vkt.ini");
  int lost = 0;
  for (int h = 0; h < kHosts; ++h) {
    for (int i = 0; i < kSaves; ++i) {
      std::string key = "host" + std::to_string(h) + "_" + std::to_string(i);
      if (settings::raw_value(text, key) != std::to_string(i)) ++lost;
    }
  }
  EXPECT_EQ(lost, 0) << "of " << kHosts * kSaves << " saves";
  for (auto& host : hosts)
    EXPECT_EQ(host->close_and_wait(), 0);
}

#ifndef _WIN32
namespace fs = std::filesystem;

// While another process holds vkt.ini's lock, saves wait their turn in the order sent, and the
// window's own commands go on meanwhile.
TEST(SettingsCommands, ASaveWaitingForAnotherProcessNeverHoldsTheWindow) {
  if (!fs::exists("/usr/bin/flock")) GTEST_SKIP() << "util-linux's flock is not installed";
  TempDir game(TempDir::in_memory);
  StdioHost host(HostOptions{.game_dir = game.path()});
  ASSERT_EQ(host.request("snapshot")["ok"], true);  // vkt.ini is made at start
  fs::path ready = game / "held";
  // A shell takes the lock on a descriptor of its own, says so by making a file, and becomes
  // `sleep` still holding it: ending that one process lets go of the lock.
  const std::vector<std::string> args = {
      "-c", "exec 9<>\"$0\" && flock 9 && touch \"$1\" && exec sleep 30",
      (game / "vkt.ini.lock").string(), ready.string()};
  auto holder = platform::spawn("/bin/sh", args, game.path(), {});
  ASSERT_TRUE(holder) << holder.error();
  for (int i = 0; i < 1000 && !fs::exists(ready); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(ready));

  int first = host.call("save_setting", {{"key", "fps"}, {"value", "30"}});
  int second = host.call("save_setting", {{"key", "fps"}, {"value", "144"}});
  int snapshot = host.call("snapshot");
  EXPECT_EQ(host.answer(snapshot)["ok"], true);
  std::vector<int> answered;
  for (const json& line : host.lines()) {
    if (line.contains("id")) answered.push_back(line["id"].get<int>());
  }
  EXPECT_EQ(std::count(answered.begin(), answered.end(), first), 0)
      << "the window waited for a save";
  EXPECT_EQ(host.answer(first)["ok"], true);
  EXPECT_EQ(host.answer(second)["ok"], true);
  EXPECT_EQ(settings::raw_value(read_file(game / "vkt.ini"), "fps"), "144");
  (void)holder->terminate();
  while (holder->poll().value_or(0) == std::nullopt)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(host.close_and_wait(), 0);
}
#endif

}  // namespace
}  // namespace vkt::test
