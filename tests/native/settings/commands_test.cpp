// The settings commands through the real stdio host.
#include <gtest/gtest.h>

#include "support/stdio_client.hpp"
#include "support/temp_dir.hpp"

namespace vkt::test {
namespace {

// One host serves every request in turn, so the saves below build on each other in the same
// vkt.ini. close_and_wait returning 0 checks that the host ended cleanly after all of them.
TEST(SettingsCommands, SchemaSaveAndRiderNameThroughTheHost) {
  TempDir game;
  StdioHost host({.game_dir = game.path()});

  json schema = host.request("settings_schema");
  ASSERT_EQ(schema["ok"], true) << schema;
  ASSERT_EQ(schema["value"].size(), 66u);
  EXPECT_EQ(schema["value"][0]["key"], "iso");
  EXPECT_EQ(schema["value"][56]["rule"]["max"], 12);

  // The key is given by its environment name and written as the plain name window, as the file
  // check below shows. A successful save answers with a null value.
  json saved = host.request("save_setting", {{"key", "VKT_WINDOW"}, {"value", "windowed"}});
  EXPECT_EQ(saved["ok"], true) << saved;
  EXPECT_TRUE(saved["value"].is_null());
  json size = host.request("save_setting", {{"key", "size"}, {"value", "1280x720"}});
  EXPECT_EQ(size["ok"], true) << size;
  EXPECT_TRUE(read_file(game / "vkt.ini")
                  .ends_with(" override them.\nwindow = windowed\nwidth = 1280\nheight = 720\n"));

  // A value with a line break is refused under the key's name, not the value's.
  json bad = host.request("save_setting", {{"key", "window"}, {"value", "a\r\nb"}});
  EXPECT_EQ(bad["ok"], false);
  EXPECT_EQ(bad["error"], "can't save vkt.ini: not a setting: window");
  json missing = host.request("save_setting", {{"key", "window"}});
  EXPECT_EQ(missing["ok"], false);

  struct Case {
    std::string typed;
    std::string clean;
  };
  // Names come back upper-cased and cut to twelve characters before trimming, with characters
  // other than letters, digits, hyphen and space dropped. Twelve leading spaces therefore leave
  // nothing of "ABC".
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

}  // namespace
}  // namespace vkt::test
