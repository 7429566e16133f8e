// A new build on trial, through real `velmoor-quenra --stdio` processes: the launcher in the game
// folder installs a package whose own launcher ends at once, hangs, or is a working launcher; one
// that can't start is undone and its version skipped; a launcher killed while it waits leaves a
// game folder that the next start settles.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <thread>

#include "build_info.hpp"
#include "loopback.hpp"
#include "support/stdio_client.hpp"
#include "support/zip_maker.hpp"

namespace vkt::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Tree = std::map<std::string, std::string>;
// The player's source names one package of `version` whose launcher is `launcher`.
struct Source {
  Site site;
  void publish(const std::string& version, const std::string& launcher) {
    std::string top = "VelmoorQuenra-" + version + "/";
    std::string zip = build_zip({
        {.name = top + "vkt.exe", .data = "game " + version, .unix_mode = 0100755},
        {.name = top + "velmoor-quenra", .data = launcher, .unix_mode = 0100755},
        {.name = top + "new-in-" + version + ".txt", .data = "a file the old version lacks"},
    });
    site.answer("/" + version + ".zip", 200, zip, "application/zip");
    site.json_at(
        "/latest",
        {{"version", version},
         {"platforms",
          {{"linux",
            {{"url", version + ".zip"}, {"sha256", sha256_hex(zip)}, {"size", zip.size()}}}}}});
  }
};

// A game folder whose launcher is a copy of the built one, so an update replaces the running
// program, as it does for players.
struct Game {
  TempDir root;
  fs::path dir = root / "game";
  fs::path launcher = dir / "velmoor-quenra";
  Game() {
    fs::create_directories(dir / "saves");
    fs::copy_file(VKT_LAUNCHER_EXE, launcher);
    write_file(dir / "vkt.exe", "game 0.8.12");
    write_file(dir / "update-files.txt", "velmoor-quenra\nvkt.exe\n");
    write_file(dir / "saves" / "card1.ps2", "a memory card");
    write_file(dir / "vkt.ini", "name = ADA\n");  // else the first start would make it
  }
  HostOptions host(const Source& source, const std::string& limit_ms = "30000") const {
    return {.game_dir = dir,
            // No display: a working new launcher restarted without arguments opens no window that
            // would outlive the test (it tidies, then ends).
            .env = {{"VKT_UPDATE_URL", source.site.url("/latest")},
                    {"VKT_UPDATE_TRIAL_MS", limit_ms},
                    {"DISPLAY", std::nullopt},
                    {"WAYLAND_DISPLAY", std::nullopt}},
            .program = launcher};
  }
  // Another start of the launcher over this game folder: its start-up tidies, then it ends.
  void start_once() const {
    StdioHost host({.game_dir = dir});
    ASSERT_EQ(host.close_and_wait(), 0) << host.stderr_text();
  }
};

bool alive(int pid) {
  return ::kill(pid, 0) == 0;
}

template <class Ready>
void wait_until(Ready ready, std::chrono::milliseconds limit = 20s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "waited in vain";
    std::this_thread::sleep_for(20ms);
  }
}

// Each stand-in new launcher notes its process id beside itself, then fails its own way.
constexpr const char* kNotePid = "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/new-pid\"\n";

TEST(Trial, ANewLauncherThatEndsAtOnceOrHangsIsUndoneAndItsVersionSkipped) {
  struct Case {
    const char* name;
    std::string launcher;
    std::string limit_ms;
    std::string log;
  };
  const Case cases[] = {
      {"ends at once", std::string(kNotePid) + "exit 0\n", "30000",
       "update to 0.9.0 failed: the new launcher ended with code 0 before it started; " +
           std::string(build::version) + " was put back"},
      {"hangs", std::string(kNotePid) + "exec sleep 600\n", "1500",
       "update to 0.9.0 failed: the new launcher didn't start within 1.5 seconds; " +
           std::string(build::version) + " was put back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Source source;
    source.publish("0.9.0", c.launcher);
    Game game;
    Tree before = test::folder_tree(game.dir);

    StdioHost host(game.host(source, c.limit_ms));
    json release = host.request("check_update")["value"]["release"];
    ASSERT_EQ(release["version"], "0.9.0");
    json answer = host.request("install_update", {{"release", release}}, 60s);
    const std::string running(build::version);
    EXPECT_EQ(answer["error"], "Update failed: 0.9.0 didn't start on this computer, so " + running +
                                   " was put back; updates skip 0.9.0 until a newer version "
                                   "comes out.")
        << dump(answer);
    // The new launcher did run, and nothing of it is left running.
    int pid = std::stoi(read_file(game.dir / "new-pid"));
    EXPECT_FALSE(alive(pid));
    fs::remove(game.dir / "new-pid");

    // The folder is the old version again, byte for byte; the launcher says why in its log and
    // remembers the version.
    Tree after = test::folder_tree(game.dir);
    EXPECT_NE(read_file(game.dir / "launcher.log").find(c.log), std::string::npos)
        << read_file(game.dir / "launcher.log");
    EXPECT_EQ(read_file(game.dir / "vkt-update-skipped.txt"), "0.9.0\n");
    after.erase("launcher.log");
    after.erase("vkt-update-skipped.txt");
    EXPECT_EQ(after, before);

    // The next check says the version is skipped and offers nothing; installing it is refused.
    json checked = host.request("check_update")["value"];
    EXPECT_EQ(checked["newer"], false);
    const std::string skipped =
        "Version 0.9.0 didn't start on this computer, so updates skip it until a newer version "
        "comes out.";
    EXPECT_EQ(checked["skipped"], skipped);
    EXPECT_EQ(host.request("install_update", {{"release", checked["release"]}})["error"], skipped);
    EXPECT_EQ(host.close_and_wait(), 0) << host.stderr_text();

    // A later release is offered again.
    source.publish("0.9.1", c.launcher);
    StdioHost later(game.host(source));
    json newer = later.request("check_update")["value"];
    EXPECT_EQ(newer["newer"], true);
    EXPECT_FALSE(newer.contains("skipped"));
    later.close_and_wait();
  }
}

// A working new launcher (the built one, through a script in the package) proves it started:
// the install stays, the old launcher ends with 0 without answering, and nothing is skipped.
TEST(Trial, ANewLauncherThatStartsKeepsTheUpdate) {
  Source source;
  std::string works = "#!/bin/sh\nexec '" + std::string(VKT_LAUNCHER_EXE) + "' \"$@\"\n";
  source.publish("0.9.0", works);
  Game game;
  StdioHost host(game.host(source));
  json release = host.request("check_update")["value"]["release"];
  int id = host.call("install_update", {{"release", release}});
  EXPECT_EQ(host.close_and_wait(60s), 0) << host.stderr_text();
  for (const json& line : host.lines())
    EXPECT_NE(line.value("id", json()), id) << dump(line);
  EXPECT_EQ(read_file(game.launcher), works);
  EXPECT_EQ(read_file(game.dir / "vkt.exe"), "game 0.9.0");
  for (const char* name : {"vkt-update-journal.txt", "vkt-update-started.txt",
                           "vkt-update-skipped.txt", "update-files.txt.old", "launcher.log"}) {
    EXPECT_FALSE(fs::exists(game.dir / name)) << name;
  }
  // The launcher started after the trial removes the old version's files.
  wait_until([&] { return !fs::exists(game.dir / "velmoor-quenra.old"); });
  EXPECT_FALSE(fs::exists(game.dir / "vkt.exe.old"));
}

// The waiting launcher is killed during the trial (as a power cut or a crash would end it). The
// next start settles the game folder: without the new launcher's proof the old version comes
// back (and nothing is skipped: nothing showed the version can't start); with it the new one stays.
TEST(Trial, ALauncherKilledDuringTheTrialLeavesAFolderTheNextStartSettles) {
  for (bool proved : {false, true}) {
    SCOPED_TRACE(proved ? "the new launcher proved it started" : "no proof");
    Source source;
    // It proves it started once told to, then stays.
    std::string slow = std::string(kNotePid) +
                       "while [ ! -e \"$(dirname \"$0\")/go\" ]; do sleep 0.05; done\n"
                       "echo started > \"$VKT_UPDATE_TRIAL\"\nexec sleep 600\n";
    source.publish("0.9.0", slow);
    Game game;
    Tree before = test::folder_tree(game.dir);
    {
      StdioHost host(game.host(source));
      json release = host.request("check_update")["value"]["release"];
      host.call("install_update", {{"release", release}});
      wait_until([&] { return fs::exists(game.dir / "new-pid"); });
      ::kill(host.pid(), SIGKILL);
      int pid = std::stoi(read_file(game.dir / "new-pid"));
      if (proved) {
        write_file(game.dir / "go", "");
        wait_until([&] { return fs::exists(game.dir / "vkt-update-started.txt"); });
      }
      // The new launcher holds the killed one's standard error until it ends too.
      ::kill(pid, SIGKILL);
      host.close_and_wait();
    }
    fs::remove(game.dir / "new-pid");
    fs::remove(game.dir / "go");
    EXPECT_TRUE(fs::exists(game.dir / "vkt-update-journal.txt"));

    game.start_once();
    Tree after = test::folder_tree(game.dir);
    for (const char* name : {"vkt-update-journal.txt", "vkt-update-started.txt",
                             "vkt-update-skipped.txt", "velmoor-quenra.vkt-new"}) {
      EXPECT_FALSE(after.contains(name)) << name;
    }
    if (!proved) {
      EXPECT_EQ(after, before);
    } else {
      EXPECT_EQ(read_file(game.launcher), slow);
      EXPECT_EQ(read_file(game.dir / "vkt.exe"), "game 0.9.0");
      EXPECT_TRUE(after.contains("new-in-0.9.0.txt"));
      EXPECT_FALSE(after.contains("velmoor-quenra.old"));
      EXPECT_FALSE(after.contains("vkt.exe.old"));
    }
  }
}

// The player starts the new launcher after the one that waited for its trial died, before any
// other start settled the folder: its start-up puts the old version back and starts the old
// launcher with the same arguments in its place.
TEST(Trial, TheNewLauncherStartedAfterAnUnfinishedTrialStartsTheOldOneInstead) {
  TempDir root;
  fs::path game = root / "game";
  fs::create_directories(game);
  // The trial the dead launcher left: the new files in place, the old ones beside them.
  fs::copy_file(VKT_LAUNCHER_EXE, game / "velmoor-quenra");
  std::string old_launcher =
      "#!/bin/sh\necho \"old launcher started with $*\" > \"$(dirname \"$0\")/record\"\n";
  write_file(game / "velmoor-quenra.old", old_launcher);
  fs::permissions(game / "velmoor-quenra.old", fs::perms::owner_all);
  write_file(game / "vkt.exe", "game 0.9.0");
  write_file(game / "vkt.exe.old", "game 0.8.12");
  write_file(game / "new-in-0.9.0.txt", "a file the old version lacks");
  write_file(game / "update-files.txt", "new-in-0.9.0.txt\nvelmoor-quenra\nvkt.exe\n");
  write_file(game / "update-files.txt.old", "velmoor-quenra\nvkt.exe\n");
  write_file(game / "vkt.ini", "name = ADA\n");
  write_file(game / "vkt-update-journal.txt",
             "vkt-update-journal 1\nstate trying\ngame " + game.string() +
                 "\nold velmoor-quenra\nold vkt.exe\nnew new-in-0.9.0.txt\nold update-files.txt\n");

  StdioHost host({.game_dir = game, .program = game / "velmoor-quenra"});
  EXPECT_EQ(host.close_and_wait(), 0) << host.stderr_text();
  wait_until([&] { return fs::exists(game / "record"); });
  EXPECT_EQ(read_file(game / "record"), "old launcher started with --stdio\n");
  EXPECT_EQ(read_file(game / "velmoor-quenra"), old_launcher);
  EXPECT_EQ(read_file(game / "vkt.exe"), "game 0.8.12");
  EXPECT_EQ(read_file(game / "update-files.txt"), "velmoor-quenra\nvkt.exe\n");
  for (const char* name : {"new-in-0.9.0.txt", "vkt-update-journal.txt", "velmoor-quenra.old",
                           "vkt.exe.old", "update-files.txt.old", "vkt-update-skipped.txt"}) {
    EXPECT_FALSE(fs::exists(game / name)) << name;
  }
}

}  // namespace
}  // namespace vkt::test
