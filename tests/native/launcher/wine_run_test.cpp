// A Windows vkt.exe on Linux, started through Wine. The Wine here is a stand-in: a script that
// notes its start and then becomes the native stand-in game (same process), which records its
// arguments, working folder and VKT_* variables. So these tests need no Wine; the Windows game
// itself is a small program made by the mingw-w64 cross compiler.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "launcher/wine.hpp"
#include "stand_in_run.hpp"
#include "support/child_process.hpp"

namespace vkt::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kWindowsGame = VKT_WINDOWS_GAME;
constexpr const char* kNoCompiler =
    "the mingw-w64 cross compiler (x86_64-w64-mingw32-gcc) was not found when the tests were "
    "configured; scripts/setup installs it";
constexpr const char* kNotFound =
    "can't start vkt.exe: it is a Windows program and Wine was not found; install Wine or set "
    "VKT_WINE";

// A file's lines.
std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

void write_program(const fs::path& path, const std::string& text) {
  write_file(path, text);
  fs::permissions(path, fs::perms::owner_all);
}

// Bytes of an MZ header whose PE header offset (at 0x3C) is `offset`, padded to `size`.
std::string mz_header(std::uint32_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  for (int i = 0; i < 4; ++i)
    bytes[0x3C + i] = static_cast<char>((offset >> (8 * i)) & 0xFF);
  return bytes;
}

TEST(WindowsProgram, IsToldApartFromOtherPrograms) {
  TempDir dir;
  std::string pe = mz_header(0x80, 0x80) + std::string("PE\0\0", 4) + std::string(64, '\0');
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // nothing: no file at all
    bool windows;
  };
  const Case cases[] = {
      {"MZ header and PE signature", pe, true},
      {"the native stand-in game", read_file(VKT_STAND_IN_GAME), false},
      {"a script", "#!/bin/sh\nexit 0\n", false},
      {"an MZ program without PE header (DOS)", mz_header(0x40, 0x200), false},
      {"a PE offset past the end", mz_header(0x1000, 0x100), false},
      {"a PE offset into the wrong bytes", mz_header(0x40, 0x40) + "NE\0\0", false},
      {"an MZ header cut short", std::string("MZ") + std::string(20, '\0'), false},
      {"an empty file", "", false},
      {"no file", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = dir / "vkt.exe";
    fs::remove(file);
    if (c.bytes) write_file(file, *c.bytes);
    EXPECT_EQ(is_windows_program(file), c.windows);
  }
  if (!kWindowsGame.empty()) {
    EXPECT_TRUE(is_windows_program(kWindowsGame));
  }
}

TEST(WindowsProgram, PathsInWineDriveForm) {
  EXPECT_EQ(wine_drive_path("/home/ana/.local/share/Velmoor Quenra/vkt.ini"),
            "Z:\\home\\ana\\.local\\share\\Velmoor Quenra\\vkt.ini");
  EXPECT_EQ(wine_drive_path("/"), "Z:\\");
  EXPECT_EQ(wine_drive_path("saves/x"), "saves\\x");
}

class WineRun : public StandInRun {
 protected:
  void SetUp() override {
    if (kWindowsGame.empty()) GTEST_SKIP() << kNoCompiler;
    fs::create_directories(game_dir_);
    fs::create_directories(empty_bin_);
    fs::copy_file(kWindowsGame, game_dir_ / "vkt.exe");
    write_wine(wine_);
  }

  // A stand-in Wine at `path` that notes its arguments in wine_starts_ and becomes the native
  // stand-in game with them.
  void write_wine(const fs::path& path) {
    fs::create_directories(path.parent_path());
    write_program(path, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + wine_starts_.string() +
                            "'\nexec '" + std::string(VKT_STAND_IN_GAME) + "' \"$@\"\n");
  }

  // A launcher whose game runs `run_ms` and exits with `code`, with the stand-in Wine as
  // VKT_WINE and no Wine on PATH.
  HostOptions options(int run_ms, int code = 0) const {
    HostOptions out = StandInRun::options(run_ms, code);
    out.env.emplace_back("VKT_WINE", wine_.string());
    out.env.emplace_back("PATH", empty_bin_.string());
    return out;
  }

  // The VKT_* variables a start saw, less the stand-in's own orders and the game folder.
  static json launcher_variables(const json& start) {
    json out = json::object();
    for (const auto& [name, value] : start["env"].items()) {
      if (!name.starts_with("VKT_STANDIN_") && name != "VKT_GAME_DIR" && name != "VKT_WINE")
        out[name] = value;
    }
    return out;
  }

  fs::path wine_ = temp_ / "wine-build" / "bin" / "wine";
  fs::path wine_starts_ = temp_ / "wine-starts.txt";
  fs::path empty_bin_ = temp_ / "empty-bin";
};

TEST_F(WineRun, GameGetsItsFolderAndItsPathsInDriveForm) {
  // An installed copy keeps its data in the per-user folder, a path with a space in it.
  write_file(game_dir_ / "installed.txt", "\n");
  fs::path data_dir = temp_ / "appdata" / "Velmoor Quenra";
  fs::path cards = temp_ / "cards";
  fs::path settings = temp_ / "elsewhere.ini";
  auto z = [](const fs::path& path) { return wine_drive_path(path); };

  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    json expected;
  };
  const Case cases[] = {
      {"plain",
       {},
       {{"VKT_DATA_DIR", z(data_dir)},
        {"VKT_LAUNCHER", "1"},
        {"VKT_MEMCARD_DIR", z(data_dir / "saves")},
        {"VKT_SETTINGS", z(data_dir / "vkt.ini")}}},
      // The player's own memory card folder is theirs to give in whichever form they like.
      {"inherited",
       {{"VKT_MEMCARD_DIR", cards.string()}, {"VKT_SETTINGS", settings.string()}},
       {{"VKT_DATA_DIR", z(data_dir)},
        {"VKT_LAUNCHER", "1"},
        {"VKT_MEMCARD_DIR", cards.string()},
        {"VKT_SETTINGS", z(settings)}}},
      {"settings off",
       {{"VKT_SETTINGS", "none"}},
       {{"VKT_DATA_DIR", z(data_dir)},
        {"VKT_LAUNCHER", "1"},
        {"VKT_MEMCARD_DIR", z(data_dir / "saves")},
        {"VKT_SETTINGS", "none"}}},
  };
  std::size_t runs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostOptions opts = options(0);
    opts.env.emplace_back("APPDATA", (temp_ / "appdata").string());
    opts.env.insert(opts.env.end(), c.env.begin(), c.env.end());
    StdioHost host(opts);
    ASSERT_EQ(host.request("play")["value"], nullptr);
    EXPECT_EQ(host.event("game-exited")["payload"]["code"], 0);

    std::vector<json> seen = starts(++runs);
    ASSERT_EQ(seen.size(), runs);
    const json& start = seen.back();
    // Wine is given the game's whole path and nothing else; the game's working folder is the
    // data folder, which Wine shows the game as its Z: form.
    EXPECT_EQ(start["args"], json::array({(game_dir_ / "vkt.exe").string()}));
    EXPECT_EQ(start["cwd"], data_dir.string());
    EXPECT_EQ(launcher_variables(start), c.expected);
  }
  EXPECT_EQ(lines_of(wine_starts_).size(), runs);
}

TEST_F(WineRun, ExitCodesAndStopGamePassThroughWine) {
  struct Case {
    int code;
    bool wants_update;
  };
  for (Case c : {Case{0, false}, Case{85, true}, Case{3, false}}) {
    SCOPED_TRACE(c.code);
    StdioHost host(options(0, c.code));
    ASSERT_EQ(host.request("play")["value"], nullptr);
    json payload = host.event("game-exited")["payload"];
    EXPECT_EQ(payload["code"], c.code);
    EXPECT_EQ(payload["wants_update"], c.wants_update);
    EXPECT_FALSE(snapshot(host)["running"]);
  }

  // The Wine process is the game's: stopping it ends the game, and a second PLAY meanwhile
  // starts nothing.
  StdioHost host(options(20000));
  ASSERT_EQ(host.request("play")["value"], nullptr);
  ASSERT_EQ(host.request("play")["value"], nullptr);
  EXPECT_TRUE(snapshot(host)["running"]);
  ASSERT_EQ(starts(4).size(), 4u);
  EXPECT_EQ(host.request("stop_game")["value"], nullptr);
  json payload = host.event("game-exited")["payload"];
  EXPECT_EQ(payload["code"], 143);
  EXPECT_EQ(payload["wants_update"], false);
  EXPECT_FALSE(snapshot(host)["running"]);
  EXPECT_EQ(lines_of(wine_starts_).size(), 4u);
}

TEST_F(WineRun, WineComesFromVktWineElsePath) {
  fs::path path_wine_dir = temp_ / "path-bin";
  write_wine(path_wine_dir / "wine");
  // A `wine` that is not a program is passed over.
  fs::path not_a_program_dir = temp_ / "plain-file-bin";
  fs::create_directories(not_a_program_dir);
  write_file(not_a_program_dir / "wine", "not a program");
  fs::path missing = temp_ / "no-such-wine";

  struct Case {
    const char* name;
    std::optional<std::string> vkt_wine;
    std::string path;
    const char* error;  // nothing: the game runs through the stand-in Wine
  };
  std::string search =
      not_a_program_dir.string() + "::" + empty_bin_.string() + ":" + path_wine_dir.string();
  std::string missing_error =
      "can't start vkt.exe: Wine from VKT_WINE (" + missing.string() + "): " + strerror(ENOENT);
  const Case cases[] = {
      {"VKT_WINE", wine_.string(), empty_bin_.string(), nullptr},
      {"PATH", std::nullopt, search, nullptr},
      {"an empty VKT_WINE counts as unset", "", search, nullptr},
      {"VKT_WINE names no file", missing.string(), search, missing_error.c_str()},
      {"no Wine anywhere", std::nullopt, not_a_program_dir.string() + ":" + empty_bin_.string(),
       kNotFound},
      {"no PATH", std::nullopt, "", kNotFound},
  };
  std::size_t runs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostOptions opts = options(0);
    opts.env.emplace_back("VKT_WINE", c.vkt_wine);
    opts.env.emplace_back("PATH", c.path);
    StdioHost host(opts);
    json answer = host.request("play");
    if (c.error == nullptr) {
      ASSERT_EQ(answer["value"], nullptr) << dump(answer);
      EXPECT_EQ(host.event("game-exited")["payload"]["code"], 0);
      EXPECT_EQ(starts(++runs).size(), runs);
      continue;
    }
    EXPECT_EQ(answer["error"], c.error);
    json state = snapshot(host);
    EXPECT_FALSE(state["running"]);
    EXPECT_TRUE(state["game_found"]);
  }
  EXPECT_EQ(starts(runs).size(), runs);
  EXPECT_EQ(lines_of(wine_starts_).size(), runs);
}

TEST_F(WineRun, NativeGamesStartWithoutWine) {
  struct Case {
    const char* name;
    std::string game;
  };
  const Case cases[] = {
      {"a native program", read_file(VKT_STAND_IN_GAME)},
      {"a script", "#!/bin/sh\nexec '" + std::string(VKT_STAND_IN_GAME) + "' \"$@\"\n"},
  };
  std::size_t runs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_program(game_dir_ / "vkt.exe", c.game);
    StdioHost host(options(0, 7));
    ASSERT_EQ(host.request("play")["value"], nullptr);
    EXPECT_EQ(host.event("game-exited")["payload"]["code"], 7);
    std::vector<json> seen = starts(++runs);
    ASSERT_EQ(seen.size(), runs);
    EXPECT_EQ(seen.back()["args"], json::array());
    EXPECT_EQ(seen.back()["env"]["VKT_DATA_DIR"], game_dir_.string());
  }
  EXPECT_FALSE(fs::exists(wine_starts_));
}

TEST_F(WineRun, DirectStartRunsThroughWineOrOpensTheWindow) {
  // A disc image the disc check accepts, made by xorriso.
  fs::path root = temp_ / "disc";
  fs::create_directories(root);
  write_file(root / "SYSTEM.CNF", "BOOT2 = cdrom0:\\QVUS_404.18;1\r\nVER = 1.00\r\n");
  fs::path iso = temp_ / "disc.iso";
  ProcessResult made =
      run("/usr/bin/xorriso", {"-as", "mkisofs", "-quiet", "-o", iso.string(), root.string()});
  ASSERT_EQ(made.code, 0) << made.err;
  write_file(game_dir_ / "vkt.ini", "auto_update = off\n");

  for (bool wine_found : {true, false}) {
    SCOPED_TRACE(wine_found ? "Wine found" : "no Wine");
    HostOptions opts = options(0);
    opts.args = {"--play"};
    opts.env.emplace_back("VKT_ISO", iso.string());
    if (!wine_found) opts.env.emplace_back("VKT_WINE", std::nullopt);
    StdioHost host(opts);
    // Sent at once: only a launcher that went on to its window (the host here) answers it.
    int id = host.call("snapshot");
    if (wine_found) {
      EXPECT_THROW(host.answer(id, 30s), std::runtime_error);
    } else {
      EXPECT_FALSE(host.answer(id, 30s)["value"]["running"]);
    }
    EXPECT_EQ(host.close_and_wait(), 0);
  }
  EXPECT_EQ(starts().size(), 1u);
  EXPECT_EQ(lines_of(wine_starts_).size(), 1u);
}

}  // namespace
}  // namespace vkt::test
