/*
 * Tests for the settings table and its lookups. The first test checks that the table holds each
 * key once, in a fixed order, with kinds and choices that agree. The second checks that `find`
 * matches a key or a `VKT_` environment name in any letter case. The third checks how
 * `canonical_value` rewrites a value that was read and how `effective_value` picks the value in
 * use.
 */
#include <gtest/gtest.h>

#include <set>

#include "build_info.hpp"
#include "settings/table.hpp"

namespace vkt::settings {
namespace {

TEST(SettingsTable, HoldsEveryEntryOnceInItsOrderWithConsistentKinds) {
  auto entries = table();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front().key, "iso");
  ASSERT_NE(find("server"), nullptr);
  EXPECT_EQ(find("server") + 1, find("name"));  // the rider's name follows the race server
  EXPECT_EQ(entries.back().key, "game_options");

  std::set<std::string_view> keys;
  for (const Entry& entry : entries) {
    // `insert(...).second` is false when the key was already seen, so a duplicate key fails here.
    EXPECT_TRUE(keys.insert(entry.key).second) << entry.key;
    // Keys and environment names share one lookup, so both must lead back to this very entry's
    // address in the table.
    EXPECT_EQ(find(entry.key), &entry) << entry.key;
    if (!entry.env.empty()) {
      EXPECT_TRUE(entry.env.starts_with("VKT_")) << entry.key;
      EXPECT_EQ(find(entry.env), &entry) << entry.env;
    }
    switch (entry.kind) {
      case Kind::text:
        EXPECT_TRUE(entry.choices.empty()) << entry.key;
        break;
      case Kind::toggle:
        EXPECT_EQ(entry.choices.size(), 2u) << entry.key;
        break;
      case Kind::choice: {
        bool default_listed = false;
        for (const Choice& choice : entry.choices)
          default_listed |= choice.value == entry.default_value;
        EXPECT_TRUE(default_listed) << entry.key;
        break;
      }
    }
  }
  // These settings have no environment name, which is why `VKT_SIZE` finds nothing in the next
  // test.
  for (std::string_view none : {"size", "auto_update", "language", "game_options"}) {
    EXPECT_TRUE(find(none)->env.empty()) << none;
  }
  EXPECT_EQ(find("width")->fallback, "896");
  EXPECT_EQ(find("height")->fallback, "672");
  EXPECT_EQ(find("server")->default_value, build::race_server);
}

TEST(SettingsTable, FindsByKeyOrEnvironmentNameInAnyCase) {
  struct Case {
    std::string_view name;
    std::string_view key;  // empty: no entry
  };
  // Matching ignores letter case only: a trailing space or an environment name without its `VKT_`
  // prefix finds nothing. The entry whose key is itself `VKT_ASPECT` is found through
  // `vkt_aspect`.
  const Case cases[] = {
      {"VKT_NATIVE_VU1", "native_vu"},
      {"SIZE", "size"},
      {"window", "window"},
      {"WINDOW", "window"},
      {"vkt_window", "window"},
      {"vkt_aspect", "VKT_ASPECT"},
      {"VKT_RENDER", "renderer"},
      {"volume", ""},
      {"", ""},
      {"VKT_SIZE", ""},
      {"window ", ""},
      {"native_vu1", ""},
  };
  for (const Case& c : cases) {
    const Entry* entry = find(c.name);
    if (c.key.empty()) {
      EXPECT_EQ(entry, nullptr) << c.name;
    } else {
      ASSERT_NE(entry, nullptr) << c.name;
      EXPECT_EQ(entry->key, c.key) << c.name;
    }
  }
}

TEST(SettingsTable, CanonicalAndEffectiveValues) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> read;
    std::optional<std::string_view> canonical;  // only checked for table entries
    std::string_view effective;
  };
  // `read` is the value found (nullopt: none), and `canonical` nullopt means the value is not
  // accepted. `effective` keeps an unaccepted value as read (widescreen "maybe" stays "maybe"),
  // falls back to the default when nothing was read (gamma gives "1.0"), and passes names outside
  // the table through unchanged.
  const Case cases[] = {
      {"vsync", " ON ", "1", "1"},
      {"scale", "WINDOW", "window", "window"},
      {"scale",
       "\xC2\xA0"
       "3\xE2\x80\x83\t",
       "3", "3"},  // Unicode white space trimmed
      {"skip_movies", "Yes", "1", "1"},
      {"skip_movies", "maybe", "1", "1"},
      {"textures", "1", "on", "on"},
      {"font", "false", "original", "original"},
      {"renderer", "fast", "exact", "exact"},
      {"widescreen", "maybe", std::nullopt, "maybe"},
      {"widescreen", "", std::nullopt, ""},
      {"perf_counter", "no", "0", "0"},
      {"discord", "TRUE", "on", "on"},
      {"window", "FullScreen", "fullscreen", "fullscreen"},
      {"VKT_ASPECT", "Wide", "wide", "wide"},
      {"size", "1280X960", "1280x960", "1280x960"},
      {"size", "1000X700", std::nullopt, "1000X700"},
      {"size", "Monitor", "monitor", "monitor"},
      {"iso", "/games/disc.iso", std::nullopt, "/games/disc.iso"},
      {"gamma", std::nullopt, std::nullopt, "1.0"},
      {"iso", std::nullopt, std::nullopt, ""},
      {"server", std::nullopt, std::nullopt, build::race_server},
      {"VKT_NET_SERVER", "wss://elsewhere", std::nullopt, "wss://elsewhere"},
      {"volume", "x", std::nullopt, "x"},
      {"volume", std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " <- " + std::string(c.read.value_or("(nothing)")));
    if (const Entry* entry = find(c.name); entry != nullptr && c.read) {
      EXPECT_EQ(canonical_value(*entry, *c.read), c.canonical);
    }
    EXPECT_EQ(effective_value(c.name, c.read), c.effective);
  }
  // An empty value is never accepted for any entry.
  for (const Entry& entry : table())
    EXPECT_EQ(canonical_value(entry, ""), std::nullopt);
}

}  // namespace
}  // namespace vkt::settings
