// The snapshot: the whole answer on a fresh folder through the real launcher, and the members
// that come from files (disc image, texture pack, play time) in this process.
#include <gtest/gtest.h>

#include "build_info.hpp"
#include "disc/verdict.hpp"
#include "launcher/commands.hpp"
#include "launcher/settings_json.hpp"
#include "recording_services.hpp"
#include "settings/ini.hpp"
#include "support/stdio_client.hpp"
#include "support/temp_dir.hpp"

namespace vkt::test {
namespace {

namespace fs = std::filesystem;

// The whole answer is compared as one string. Adding, renaming or reordering a member or a
// capability therefore breaks this test.
TEST(Snapshot, FreshFolderGivesTheWholeAnswerByteForByte) {
  TempDir game;
  StdioHost host(HostOptions{.game_dir = game.path()});
  json answer = host.request("snapshot");
  // ASSERT stops the test here, so the comparison never runs against an error answer.
  ASSERT_TRUE(answer["ok"]) << dump(answer);

  // Start-up has just created the settings file; its values are the settings library's.
  auto text = settings::read_for_display(game / "vkt.ini");
  // values_json takes an optional view. A missing file stays nullopt and yields the defaults.
  std::optional<std::string_view> view;
  if (text) view = *text;
  // On a fresh folder there is no game, no run, no disc problem, no texture pack and no play time.
  // The project address is the web address and the repository joined by a slash.
  std::string expected =
      R"({"version":")" + std::string(build::version) +
      R"(","caps":["window","pc-settings","bindings","server","install-update","patch-notes","close-game"],)"
      R"("native_window_controls":false,"settings":)" +
      dump(values_json(view)) +
      R"(,"game_found":false,"running":false,"disc_problem":null,"texture_pack":false,)"
      R"("played":0,"scale":null,"software_gpu":false,"project":")" +
      std::string(build::github_web) + "/" + std::string(build::github_repo) +
      R"(","disc_problem_code":null})";
  EXPECT_EQ(dump(answer["value"]), expected);
}

// The fixture runs the snapshot command in this process on an App whose game and data folders sit
// inside one temporary folder. Tests can therefore place files before each call.
class SnapshotFiles : public ::testing::Test {
 protected:
  SnapshotFiles() {
    app_.game_dir = temp_ / "game";
    app_.data_dir = temp_ / "data";
    fs::create_directories(app_.game_dir);
    fs::create_directories(app_.data_dir);
  }

  // A failed command becomes a runtime_error carrying its message, so the test fails loudly
  // instead of reading members of an empty answer.
  json snapshot() {
    Answer answer = run_command(*find_command("snapshot"), app_, json::object(), services_);
    if (!answer) throw std::runtime_error(answer.error());
    return *answer;
  }

  // Each call replaces the whole vkt.ini in the data folder, never the game folder.
  void settings_file(std::string_view lines) { write_file(app_.data_dir / "vkt.ini", lines); }

  TempDir temp_;
  App app_;
  RecordingServices services_;
};

TEST_F(SnapshotFiles, TexturePackHoldsSomething) {
  // The standard pack folder lives under the data folder. It counts as holding something when it
  // contains any file or subfolder, not when it merely exists.
  fs::path standard = app_.data_dir / "textures" / "QVUS-40418" / "replacements";
  fs::path chosen = temp_ / "my pack";
  struct Case {
    const char* name;
    std::string settings;
    std::vector<fs::path> folders;
    std::vector<fs::path> files;
    bool expected;
  };
  // An empty setting means the standard folder. A chosen folder replaces the standard one
  // entirely, so it still reports false even when the standard folder is full. A chosen path that
  // is a file reports false, and a relative path is taken from the data folder.
  const Case cases[] = {
      {"no folder", "", {}, {}, false},
      {"empty standard folder", "", {standard}, {}, false},
      {"one file in the standard folder", "", {}, {standard / "a.png"}, true},
      {"one folder in the standard folder", "", {standard / "sub"}, {}, true},
      {"empty setting: the standard folder", "texture_pack =\n", {}, {standard / "a.png"}, true},
      {"chosen folder holds a file",
       "texture_pack = " + chosen.string() + "\n",
       {},
       {chosen / "b.png"},
       true},
      {"chosen folder empty, standard full",
       "texture_pack = " + chosen.string() + "\n",
       {chosen},
       {standard / "a.png"},
       false},
      {"chosen path is a file", "texture_pack = " + chosen.string() + "\n", {}, {chosen}, false},
      {"relative to the data folder",
       "texture_pack = mine\n",
       {},
       {app_.data_dir / "mine" / "c.png"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All three possible pack places are cleared first, so a file left by an earlier case cannot
    // turn a later case true.
    fs::remove_all(app_.data_dir / "textures");
    fs::remove_all(app_.data_dir / "mine");
    fs::remove_all(chosen);
    settings_file(c.settings);
    for (const fs::path& folder : c.folders)
      fs::create_directories(folder);
    for (const fs::path& file : c.files) {
      fs::create_directories(file.parent_path());
      write_file(file, "x");
    }
    EXPECT_EQ(snapshot()["texture_pack"], c.expected);
  }
}

TEST_F(SnapshotFiles, RememberedDiscImageGivesItsProblem) {
  fs::path missing = temp_ / "gone.iso";
  fs::path not_a_disc = temp_ / "notes.iso";
  // The file is 64 KiB and exists, but it holds no disc.
  write_file(not_a_disc, std::string(64 * 1024, 'n'));

  // An empty iso line gives a null problem rather than a "gone" message.
  settings_file("iso =\n");
  EXPECT_EQ(snapshot()["disc_problem"], nullptr);

  settings_file("iso = " + missing.string() + "\n");
  EXPECT_EQ(snapshot()["disc_problem"], "The file isn't there any more.");
  // The coded form carries a key for the message and an empty params object.
  EXPECT_EQ(dump(snapshot()["disc_problem_code"]), R"({"code":"native.disc.gone","params":{}})");

  // Only the file's own line counts, not the environment.
  ::setenv("VKT_ISO", not_a_disc.string().c_str(), 1);
  // VKT_ISO points at an existing file, yet the answer still reports the file's own missing path.
  EXPECT_EQ(snapshot()["disc_problem"], "The file isn't there any more.");
  ::unsetenv("VKT_ISO");

  // With two iso lines the later one is used, since the problem reported is the one for the
  // non-disc file.
  settings_file("iso =\niso = " + not_a_disc.string() + "\n");
  // The expected message comes from disc_problem itself, so this test does not fix its wording.
  auto problem = disc::disc_problem(not_a_disc);
  ASSERT_TRUE(problem);
  EXPECT_EQ(snapshot()["disc_problem"], *problem);
  EXPECT_EQ(snapshot()["disc_problem_code"]["code"], "native.disc.noVolume");
}

TEST_F(SnapshotFiles, PlayTimeAndGameFound) {
  fs::create_directories(app_.data_dir / "saves");
  // A leading space and a trailing newline in the play time file still read as 3600 seconds.
  write_file(app_.data_dir / "saves" / "playtime.txt", " 3600\n");
  json state = snapshot();
  EXPECT_EQ(state["played"], 3600);
  EXPECT_FALSE(state["game_found"]);

  // A folder named vkt.exe does not count as the game. An empty regular file with that name does,
  // so its size is not checked.
  fs::create_directories(app_.game_dir / "vkt.exe");  // a folder is not the game
  EXPECT_FALSE(snapshot()["game_found"]);
  fs::remove(app_.game_dir / "vkt.exe");
  write_file(app_.game_dir / "vkt.exe", "");
  EXPECT_TRUE(snapshot()["game_found"]);
}

}  // namespace
}  // namespace vkt::test
