// Start-up through the real launcher: which data folder it settles on, what it tidies, and what
// it creates. Each case starts `velmoor-quenra --stdio` with no input, so only start-up runs.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string_view>

#include "launcher/startup.hpp"
#include "support/stdio_client.hpp"
#include "support/temp_dir.hpp"
#include "update/update_files.hpp"

namespace vkt::test {
namespace {

namespace fs = std::filesystem;

// The launcher gets no requests, closes its input and must exit with 0; stderr is shown on
// failure. An ASSERT failure here leaves only this helper, and the calling test goes on to its own
// checks.
void start_once(const fs::path& game_dir,
                std::vector<std::pair<std::string, std::optional<std::string>>> env) {
  StdioHost host({.game_dir = game_dir, .env = std::move(env)});
  ASSERT_EQ(host.close_and_wait(), 0) << host.stderr_text();
}

// The per-user folder is chosen for an installed copy, or when the game folder cannot take the
// write probe. Otherwise a portable copy keeps its data beside the game.
TEST(Startup, DataFolderFollowsTheCopysKind) {
  struct Case {
    std::string_view name;
    bool appdata;      // APPDATA set (else XDG_DATA_HOME plays its part)
    bool installed;    // installed.txt in the game folder
    bool game_exists;  // a game folder that does not exist can't take the write probe
    bool per_user;     // expected: the per-user folder, else the game folder
  };
  const Case cases[] = {
      {"portable copy", true, false, true, false},
      {"installed copy", true, true, true, true},
      {"unwritable game folder", true, false, false, true},
      {"portable copy without APPDATA", false, false, true, false},
      {"installed copy without APPDATA", false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    // The missing path is never created, so the launcher's write probe there has to fail.
    fs::path game = c.game_exists ? root / "game" : root / "missing" / "game";
    if (c.game_exists) fs::create_directories(game);
    if (c.installed) write_file(game / "installed.txt", "");
    fs::path per_user_base = root / "appdata";
    // The same base is given either as APPDATA or as XDG_DATA_HOME. In both cases the data ends up
    // in the same named folder under it.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    if (c.appdata) {
      env.emplace_back("APPDATA", per_user_base.string());
    } else {
      env.emplace_back("XDG_DATA_HOME", per_user_base.string());
    }
    start_once(game, env);

    fs::path per_user = per_user_base / "Velmoor Quenra";
    fs::path data = c.per_user ? per_user : game;
    EXPECT_TRUE(fs::is_regular_file(data / "vkt.ini"));
    // A portable copy must not even create the per-user folder.
    EXPECT_EQ(fs::exists(per_user), c.per_user);
    // The write probe's file is removed after the probe, whatever the outcome.
    EXPECT_FALSE(fs::exists(game / ".vkt-write-check"));
    if (c.per_user && c.game_exists) {
      EXPECT_FALSE(fs::exists(game / "vkt.ini"));
    }
  }
}

TEST(Startup, WithoutAnyPerUserFolderTheGameFolderHoldsTheData) {
  TempDir root;
  fs::path game = root / "game";
  fs::create_directories(game);
  write_file(game / "installed.txt", "");
  // XDG_DATA_HOME and HOME are passed without values, leaving no per-user base. The installed copy
  // then falls back to the game folder.
  start_once(game, {{"XDG_DATA_HOME", std::nullopt}, {"HOME", std::nullopt}});
  EXPECT_TRUE(fs::is_regular_file(game / "vkt.ini"));
}

// A .old file is removed only for vkt.exe, or for a name listed in update-files.txt whose new file
// exists. The partial update folder goes entirely.
TEST(Startup, TidiesWhatAnUpdateLeftBehind) {
  TempDir root;
  fs::path game = root / "game";
  write_file(game / "vkt.exe", "new");
  write_file(game / "vkt.exe.old", "old");
  write_file(game / "listed.dll", "new");
  write_file(game / "listed.dll.old", "old");
  write_file(game / "alone.dll.old", "old");  // listed, but nothing replaced it: stays
  write_file(game / "unlisted.dll", "new");
  write_file(game / "unlisted.dll.old", "old");  // not an update's file: stays
  write_file(game / "update-files.txt", "listed.dll\nalone.dll\n");
  write_file(game / "vkt-update" / "unpacked" / "x", "partial download");
  start_once(game, {});

  EXPECT_FALSE(fs::exists(game / "vkt.exe.old"));
  EXPECT_FALSE(fs::exists(game / "listed.dll.old"));
  EXPECT_TRUE(fs::exists(game / "alone.dll.old"));
  EXPECT_TRUE(fs::exists(game / "unlisted.dll.old"));
  EXPECT_TRUE(fs::exists(game / "vkt.exe"));
  EXPECT_FALSE(fs::exists(game / "vkt-update"));
}

TEST(Startup, AnApplicationBundleIsRecognisedByItsNames) {
  TempDir root;
  // The bundle's suffix is upper case, and it is still recognised. The copy then counts as
  // per-user without installed.txt, and the sibling "Velmoor Quenra.APP.old" folder is removed.
  fs::path bundle = root / "Velmoor Quenra.APP";
  fs::path game = bundle / "Contents" / "MacOS";
  fs::create_directories(game);
  write_file(root / "Velmoor Quenra.APP.old" / "Contents" / "MacOS" / "vkt.exe", "old bundle");
  start_once(game, {{"APPDATA", (root / "appdata").string()}});
  EXPECT_FALSE(fs::exists(root / "Velmoor Quenra.APP.old"));
  EXPECT_TRUE(fs::is_regular_file(root / "appdata" / "Velmoor Quenra" / "vkt.ini"));
  EXPECT_FALSE(fs::exists(game / "vkt.ini"));
}

TEST(Startup, SettingsOffCreatesNoSettingsFile) {
  // Both spellings turn settings off. The game folder stays empty, so neither vkt.ini nor the
  // write probe's file is left behind.
  for (std::string_view off : {"NONE", "0"}) {
    TempDir root;
    fs::path game = root / "game";
    fs::create_directories(game);
    start_once(game, {{"VKT_SETTINGS", std::string(off)}});
    EXPECT_TRUE(fs::is_empty(game)) << off;
  }
}

TEST(Startup, AnExistingSettingsFileIsNeverTouched) {
  TempDir root;
  fs::path game = root / "game";
  // The file has no trailing newline, and start-up must not rewrite or complete it.
  write_file(game / "vkt.ini", "window = fullscreen");
  start_once(game, {});
  EXPECT_EQ(read_file(game / "vkt.ini"), "window = fullscreen");
}

TEST(Startup, UpdateFileListSkipsWhatCanNotBeAName) {
  TempDir game;
  // Only plain names survive: "..", drive names, empty lines, "." and anything with a forward or
  // back slash are skipped. Surrounding spaces and a \r are trimmed, and the file's order is kept.
  write_file(game / "update-files.txt", "b.dll\n../x\nC:\n\n  a.pak  \r\n.\n..\nsub/c\nd\\e\n");
  EXPECT_EQ(update::read_update_files(game.path()), (std::vector<std::string>{"b.dll", "a.pak"}));
  // A folder without the list yields an empty list, not an error.
  EXPECT_TRUE(update::read_update_files(game / "missing").empty());
}

// "--play" counts in any position but only as the exact, case-sensitive word, with no value and no
// suffix.
TEST(Startup, OnlyTheExactPlaySwitchCounts) {
  using Args = std::vector<std::string_view>;
  EXPECT_TRUE(read_arguments(Args{"--play"}).play);
  EXPECT_TRUE(read_arguments(Args{"x", "--play"}).play);
  EXPECT_FALSE(read_arguments(Args{"--PLAY"}).play);
  EXPECT_FALSE(read_arguments(Args{"--play=1"}).play);
  EXPECT_FALSE(read_arguments(Args{"--playx"}).play);
  EXPECT_FALSE(read_arguments(Args{}).play);
}

}  // namespace
}  // namespace vkt::test
