// PLAY, stop_game and game-exited through the real launcher (stdio host) with the stand-in game.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "common/path_text.hpp"
#include "stand_in_run.hpp"

namespace vkt::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#ifdef _WIN32
// Windows can't ask a program to end: stop_game ends it with the exit code 1.
constexpr int kStoppedCode = 1;
#else
constexpr int kStoppedCode = 128 + 15;  // ended by SIGTERM
#endif

// The system's own words for a missing program.
std::string not_found_text() {
#ifdef _WIN32
  char buffer[512];
  DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, ERROR_FILE_NOT_FOUND, 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, length);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
    text.pop_back();
  return text;
#else
  return std::strerror(ENOENT);
#endif
}

// Makes `folder` the working folder until it goes.
class WorkingFolder {
 public:
  explicit WorkingFolder(const fs::path& folder) : before_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~WorkingFolder() { fs::current_path(before_); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  fs::path before_;
};

class GameRun : public StandInRun {
 protected:
  GameRun() {
    fs::create_directories(game_dir_);
    fs::copy_file(VKT_STAND_IN_GAME, game_dir_ / "vkt.exe");
  }
};

TEST_F(GameRun, PlayTwiceStartsOneGameAndStopGameEndsIt) {
  StdioHost host(options(20000));
  int first = host.call("play");
  int second = host.call("play");
  EXPECT_EQ(host.answer(first), json::parse(R"({"id":1,"ok":true,"value":null})"));
  EXPECT_EQ(host.answer(second), json::parse(R"({"id":2,"ok":true,"value":null})"));
  EXPECT_TRUE(snapshot(host)["running"]);
  ASSERT_EQ(starts().size(), 1u);

  EXPECT_EQ(host.request("stop_game")["value"], nullptr);
  json exited = host.event("game-exited");
  EXPECT_EQ(dump(exited["payload"]),
            R"({"code":)" + std::to_string(kStoppedCode) + R"(,"wants_update":false,"played":0})");
  EXPECT_FALSE(snapshot(host)["running"]);
  EXPECT_EQ(starts().size(), 1u);
}

TEST_F(GameRun, ExitCodesReachGameExited) {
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
    EXPECT_EQ(payload["played"], 0);
    EXPECT_FALSE(snapshot(host)["running"]);
  }
}

TEST_F(GameRun, MissingGameIsReportedAndPlayCanBePressedAgain) {
  fs::remove(game_dir_ / "vkt.exe");
  StdioHost host(options(0));
  json answer = host.request("play");
  EXPECT_FALSE(answer["ok"]);
  EXPECT_EQ(answer["error"], "can't start vkt.exe: " + not_found_text());
  json state = snapshot(host);
  EXPECT_FALSE(state["running"]);
  EXPECT_FALSE(state["game_found"]);

  fs::copy_file(VKT_STAND_IN_GAME, game_dir_ / "vkt.exe");
  EXPECT_EQ(host.request("play")["value"], nullptr);
  EXPECT_EQ(host.event("game-exited")["payload"]["code"], 0);
}

#ifndef _WIN32
// The host's standard output carries its answers: a game that printed there could forge one.
TEST_F(GameRun, UnderTheStdioHostTheGameReadsAndWritesTheNullDevice) {
  StdioHost host(options(0));
  ASSERT_EQ(host.request("play")["value"], nullptr);
  host.event("game-exited");
  auto noted = starts();
  ASSERT_EQ(noted.size(), 1u);
  json fds = noted[0]["fds"];
  EXPECT_EQ(fds["0"], "/dev/null") << fds.dump();
  EXPECT_EQ(fds["1"], "/dev/null") << fds.dump();
  EXPECT_TRUE(fds.contains("2")) << fds.dump();
  EXPECT_EQ(fds.size(), 3u) << fds.dump();
}
#endif

TEST_F(GameRun, StopGameWithoutGameAnswersNullAndSendsNothing) {
  StdioHost host(options(0));
  EXPECT_EQ(host.request("stop_game")["value"], nullptr);
  snapshot(host);
  host.close_and_wait();
  for (const json& line : host.lines())
    EXPECT_FALSE(line.contains("event")) << dump(line);
}

TEST_F(GameRun, GameRunsInTheDataFolderWithItsVariables) {
  // An installed copy keeps its data in the per-user folder, away from the game folder; the
  // folders' names are not all ASCII (a player's name is often part of them).
  std::ofstream(game_dir_ / "installed.txt").put('\n');
  fs::path appdata = temp_.path() / u8"app data J\u00F6s\u00E9";
  std::string data_dir = utf8_of(appdata / "Velmoor Quenra");
  std::string cards = utf8_of(temp_.path() / u8"cartes m\u00E9moire");
  std::string settings = utf8_of(temp_ / "elsewhere.ini");
  auto in_data = [&appdata](const char* name) {
    return utf8_of(appdata / "Velmoor Quenra" / name);
  };

  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    json expected;
  };
  Case cases[] = {
      {"plain",
       {},
       {{"VKT_DATA_DIR", data_dir},
        {"VKT_LAUNCHER", "1"},
        {"VKT_MEMCARD_DIR", in_data("saves")},
        {"VKT_SETTINGS", in_data("vkt.ini")}}},
      {"inherited",
       {{"VKT_MEMCARD_DIR", cards}, {"VKT_SETTINGS", settings}},
       {{"VKT_DATA_DIR", data_dir},
        {"VKT_LAUNCHER", "1"},
        {"VKT_MEMCARD_DIR", cards},
        {"VKT_SETTINGS", settings}}},
  };
  std::size_t runs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostOptions opts = options(0);
    opts.env.emplace_back("APPDATA", utf8_of(appdata));
    opts.env.insert(opts.env.end(), c.env.begin(), c.env.end());
    StdioHost host(opts);
    ASSERT_EQ(host.request("play")["value"], nullptr);
    host.event("game-exited");

    std::vector<json> seen = starts(++runs);
    ASSERT_EQ(seen.size(), runs);
    const json& start = seen.back();
    EXPECT_EQ(start["args"], json::array());
    EXPECT_EQ(start["cwd"], data_dir);
    json vkt_env = json::object();
    for (const auto& [name, value] : start["env"].items()) {
      if (!name.starts_with("VKT_STANDIN_") && name != "VKT_GAME_DIR") vkt_env[name] = value;
    }
    EXPECT_EQ(vkt_env, c.expected);
  }
}

TEST_F(GameRun, RelativeGameFolderStillGivesTheGameWholePaths) {
  // The launcher starts in the temporary folder (on Windows a relative path can't cross drives).
  WorkingFolder in_temp(temp_.path());
  HostOptions opts = options(0);
  opts.game_dir = "game";
  StdioHost host(opts);
  ASSERT_EQ(host.request("play")["value"], nullptr);
  EXPECT_EQ(host.event("game-exited")["payload"]["code"], 0);

  json start = starts().at(0);
  fs::path data_dir = fs::canonical(game_dir_);
  EXPECT_EQ(fs::canonical(start["cwd"].get<std::string>()), data_dir);
  for (const char* name : {"VKT_DATA_DIR", "VKT_SETTINGS", "VKT_MEMCARD_DIR"}) {
    fs::path told = start["env"][name].get<std::string>();
    EXPECT_TRUE(told.is_absolute()) << name << " " << told;
#ifdef _WIN32
    // A Windows game is told paths with their drive letter.
    std::string text = told.string();
    EXPECT_TRUE(text.size() > 3 && std::isalpha(static_cast<unsigned char>(text[0])) &&
                text.substr(1, 2) == ":\\")
        << name << " " << text;
#endif
  }
  EXPECT_EQ(fs::weakly_canonical(start["env"]["VKT_SETTINGS"].get<std::string>()),
            data_dir / "vkt.ini");
}

TEST_F(GameRun, WhatTheGameLogsShowsInTheNextSnapshot) {
  HostOptions opts = options(0);
  opts.env.emplace_back("VKT_STANDIN_LOG",
                        "gs: software adapter: llvmpipe\\n"
                        "gs native: resolution scale 2x, capped: window asked; "
                        "this GPU allows up to 2x (largest texture 4096)");
  StdioHost host(opts);
  json before = snapshot(host);
  EXPECT_EQ(before["scale"], nullptr);
  EXPECT_FALSE(before["software_gpu"]);

  ASSERT_EQ(host.request("play")["value"], nullptr);
  host.event("game-exited");
  json after = snapshot(host);
  EXPECT_EQ(dump(after["scale"]), R"({"used":2,"asked":"window","limit":2,"reason":"texture"})");
  EXPECT_TRUE(after["software_gpu"]);
}

// The direct start (--play) with the reference disc: with a usable disc the game runs without a
// window and the launcher ends after it; without a disc, or when the game asks for an update, the
// launcher goes on to its window, whose place the stdio host takes here (it answers calls).
TEST_F(GameRun, DirectStartRunsTheGameOrGoesOnToTheWindow) {
  write_file(game_dir_ / "vkt.ini", "auto_update = off\n");
  struct Case {
    const char* name;
    bool disc;
    int game_exit;
    bool started;
    bool window;
  };
  const Case cases[] = {
      {"a usable disc", true, 0, true, false},
      {"the game asks for an update", true, 85, true, true},
      {"no disc", false, 0, false, true},
  };
  std::size_t runs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostOptions opts = options(0, c.game_exit);
    opts.program = VKT_REFERENCE_LAUNCHER;
    opts.args = {"--play"};
    if (c.disc) opts.env.emplace_back("VKT_ISO", VKT_REFERENCE_IMAGE);
    StdioHost host(opts);
    // Sent at once: only a launcher that went on to its window answers it.
    int id = host.call("snapshot");
    if (c.window) {
      EXPECT_FALSE(host.answer(id, 30s)["value"]["running"]);
    } else {
      EXPECT_THROW(host.answer(id, 30s), std::runtime_error);
    }
    EXPECT_EQ(host.close_and_wait(), 0);
    if (c.started) ++runs;
    EXPECT_EQ(starts(runs).size(), runs);
  }
}

}  // namespace
}  // namespace vkt::test
