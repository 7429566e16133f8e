// The files the launcher reads and replaces in its folders: whatever stands in a file's place,
// every command answers; every file replaced through a temporary file survives a power cut.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "launcher/game.hpp"
#include "launcher/iso_check.hpp"
#include "launcher/play_time.hpp"
#include "settings/save.hpp"
#include "support/stdio_client.hpp"
#include "support/syscall_trace.hpp"
#include "support/temp_dir.hpp"
#include "update/answer_cache.hpp"
#include "update/launcher_log.hpp"

namespace vkt::test {
namespace {

namespace fs = std::filesystem;

enum class StandIn { folder, dangling_link, fifo, unreadable };

std::string_view name_of(StandIn stand_in) {
  switch (stand_in) {
    case StandIn::folder:
      return "a folder";
    case StandIn::dangling_link:
      return "a link to nothing";
    case StandIn::fifo:
      return "a FIFO";
    case StandIn::unreadable:
      return "an unreadable file";
  }
  return "";
}

// Puts the stand-in where `file` belongs; an unreadable file is big enough to be the launcher log
// that a new line trims.
void place(StandIn stand_in, const fs::path& file) {
  fs::create_directories(file.parent_path());
  switch (stand_in) {
    case StandIn::folder:
      fs::create_directory(file);
      break;
    case StandIn::dangling_link:
      fs::create_symlink("nothing-here", file);
      break;
    case StandIn::fifo:
      ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0);
      break;
    case StandIn::unreadable:
      write_file(file, std::string(300 * 1024, '7') + "\n");
      fs::permissions(file, fs::perms::none);
      break;
  }
}

// How to start the launcher as a user whom permissions bind: itself when this test is not root,
// else setpriv as nobody. Nothing (and the reason) when neither can be had.
std::optional<std::vector<std::string>> unprivileged_prefix(std::string& why) {
  if (::geteuid() != 0) return std::vector<std::string>{};
  for (const char* setpriv : {"/usr/bin/setpriv", "/bin/setpriv"}) {
    if (::access(setpriv, X_OK) == 0) {
      return std::vector<std::string>{setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
  }
  why = "running as root without setpriv to become another user";
  return std::nullopt;
}

// Opens a folder, and every folder above it, to other users.
void open_to_everyone(const fs::path& folder) {
  fs::permissions(folder, fs::perms::all);
}

struct FileCase {
  std::string_view file;  // in the game folder, which is also the data folder
  std::vector<std::pair<std::string, json>> commands;
  std::string_view settings;  // the settings file's text, unless the case is the settings file
};

TEST(StrayFiles, EveryCommandAnswersWhateverStandsInAFilesPlace) {
  // The update check's kept answer of the source the host is given below.
  const std::string kept_answer =
      update::kept_answer_file({}, "http://127.0.0.1:1/").generic_string();
  const FileCase cases[] = {
      {"vkt.ini",
       {{"snapshot", {}},
        {"save_setting", {{"key", "fps"}, {"value", "60"}}},
        {"controls_state", {}},
        {"controls_edit", {{"device", 0}, {"edit", {{"edit", "reset"}}}, {"kind", 0}}},
        {"check_disc", {}}},
       ""},
      {"saves/playtime.txt", {{"snapshot", {}}, {"play", {}}}, ""},
      {"vkt.log", {{"snapshot", {}}}, ""},
      {"iso-check.txt", {{"check_disc", {}}}, "iso = disc.iso\n"},
      {"launcher.log", {{"check_update", {}}}, ""},
      {kept_answer, {{"check_update", {}}}, ""},
      {"update-files.txt", {{"snapshot", {}}}, ""},
  };
  std::string why_not_unreadable;
  std::optional<std::vector<std::string>> unprivileged = unprivileged_prefix(why_not_unreadable);

  for (const FileCase& c : cases) {
    for (StandIn stand_in :
         {StandIn::folder, StandIn::dangling_link, StandIn::fifo, StandIn::unreadable}) {
      SCOPED_TRACE(std::string(c.file) + " is " + std::string(name_of(stand_in)));
      if (stand_in == StandIn::unreadable && !unprivileged) continue;
      TempDir game;
      open_to_everyone(game.path());
      fs::copy_file(VKT_STAND_IN_GAME, game / "vkt.exe");
      write_file(game / "disc.iso", "not a disc image");
      if (!c.settings.empty()) write_file(game / "vkt.ini", c.settings);
      place(stand_in, game / c.file);
      if (c.file.starts_with("saves/")) open_to_everyone(game / "saves");

      // A command that never answers (a FIFO read blocks, a thread throws) fails this row alone.
      try {
        HostOptions options{.game_dir = game.path(),
                            .env = {{"VKT_UPDATE_URL", "http://127.0.0.1:1/"}}};
        if (stand_in == StandIn::unreadable) options.prefix = *unprivileged;
        StdioHost host(options);
        for (const auto& [command, args] : c.commands) {
          json answer = host.request(command, args.is_null() ? json::object() : args);
          EXPECT_TRUE(answer["ok"].is_boolean()) << command << ": " << answer;
          if (answer["ok"] == false) {
            EXPECT_TRUE(answer["error"].is_string()) << answer;
          }
          if (command == "play" && answer["ok"] == true) {
            json exited = host.event("game-exited");
            EXPECT_EQ(exited["payload"]["code"], 0) << exited;
          }
        }
        if (c.file == "vkt.ini" && stand_in == StandIn::unreadable) {
          // The launcher really could not read it.
          json saved = host.request("save_setting", {{"key", "fps"}, {"value", "60"}});
          EXPECT_EQ(saved["error"], "can't save vkt.ini: Permission denied") << saved;
        }
        json snapshot = host.request("snapshot");
        EXPECT_EQ(snapshot["ok"], true) << snapshot;
        EXPECT_EQ(host.close_and_wait(), 0) << host.stderr_text();
      } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
      }
    }
  }
  if (!unprivileged) GTEST_SKIP() << "unreadable files not tried: " << why_not_unreadable;
}

TEST(DurableFiles, EveryReplacedFileHasItsFolderFlushedAfterTheRename) {
  struct Case {
    std::string_view what;
    fs::path file;  // in the data folder
    std::function<void(const fs::path& data_dir)> replace;
  };
  const Case cases[] = {
      {"a settings save", "vkt.ini",
       [](const fs::path& data) { ASSERT_TRUE(settings::save(data / "vkt.ini", "fps", "60")); }},
      {"the remembered disc check", "iso-check.txt",
       [](const fs::path& data) {
         ASSERT_TRUE(iso_check::write(data / "iso-check.txt", "files:1:2:abc:3:\n"));
       }},
      {"the play time", "saves/playtime.txt",
       [](const fs::path& data) {
         auto point = std::chrono::steady_clock::now();
         account_play_time(data, point, point + std::chrono::seconds(5));
         ASSERT_EQ(read_play_time(data), 5u);
       }},
      {"the launcher log cut to its second half", "launcher.log",
       [](const fs::path& data) {
         write_file(data / "launcher.log", std::string(300 * 1024, 'x') + "\n");
         update::append_log(data, "one more line");
         ASSERT_LT(fs::file_size(data / "launcher.log"), 200u * 1024);
       }},
      {"a kept update answer", update::kept_answer_file({}, "https://h.test/latest"),
       [](const fs::path& data) {
         ASSERT_TRUE(update::keep_answer(data, "https://h.test/latest", {"\"e\"", "{}"}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir data;
    fs::create_directories((data / c.file.string()).parent_path());
    std::string why;
    std::optional<SyscallTrace> trace = SyscallTrace::start("rename,renameat,renameat2,fsync", why);
    if (!trace) GTEST_SKIP() << why;
    c.replace(data.path());
    std::vector<std::string> calls = trace->stop();
    EXPECT_TRUE(file_flushed_before_rename(calls, data / c.file.string()))
        << ::testing::PrintToString(calls);
    EXPECT_TRUE(folder_flushed_after_rename(calls, data / c.file.string()))
        << ::testing::PrintToString(calls);
  }
}

}  // namespace
}  // namespace vkt::test
