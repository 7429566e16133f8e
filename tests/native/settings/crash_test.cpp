// Saves killed at random moments leave the settings file as one complete version.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/path_text.hpp"
#include "platform/process.hpp"
#include "settings/ini.hpp"
#include "settings/save.hpp"
#include "support/temp_dir.hpp"

namespace vkt::settings {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

std::string version(const std::string& base, unsigned long n) {
  return base + "counter = " + std::to_string(n) + "\n";
}

// Checks the file after a kill: one whole version, whichever it was.
void expect_one_whole_version(const fs::path& path, const std::string& base, int kill) {
  std::string text = read_file(path);
  auto counter = raw_value(text, "counter");
  ASSERT_TRUE(counter.has_value()) << "after kill " << kill;
  ASSERT_EQ(text, version(base, std::stoul(*counter))) << "after kill " << kill;
}

// Kills that landed inside a save left temporary files; they belong to other processes.
void expect_foreign_temporaries_kept(const fs::path& folder, const fs::path& path,
                                     const std::string& base) {
  std::vector<fs::path> foreign;
  for (const auto& item : fs::directory_iterator(folder)) {
    if (item.path() != path && item.path().extension() == ".new") foreign.push_back(item.path());
  }
  EXPECT_FALSE(foreign.empty()) << "no kill landed inside a save";
  ASSERT_TRUE(save(path, "counter", "done"));
  for (const auto& file : foreign)
    EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_EQ(read_file(path), base + "counter = done\n");
}

// A large file, so that a save that wrote in place could be caught half done.
std::string large_base() {
  return std::string(kHeader) + "padding = " + std::string(192 * 1024, 'p') + "\n";
}

#ifdef _WIN32
// Windows has no fork: the saver is a program of its own, ended the way "taskkill /F" ends one.
TEST(SettingsCrash, KilledSaverLeavesOneCompleteVersion) {
  TempDir dir(TempDir::in_memory);
  TempDir signals;
  fs::path path = dir / "vkt.ini";
  const std::string base = large_base();
  write_file(path, version(base, 0));

  std::mt19937 random(20261213);
  std::uniform_int_distribution<int> delay_us(0, 2000);
  for (int kill = 0; kill < 200; ++kill) {
    // It says when its first save is done, so that every kill lands among saves under way.
    fs::path ready = signals / ("ready-" + std::to_string(kill));
    auto saver = platform::spawn(VKT_SETTINGS_SAVER, {{"loop", utf8_of(path), utf8_of(ready)}},
                                 dir.path(), {});
    ASSERT_TRUE(saver) << saver.error();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(ready) && std::chrono::steady_clock::now() < deadline) {
      auto ended = saver->poll();
      ASSERT_TRUE(ended && !*ended) << "the saver ended before its first save";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(fs::exists(ready)) << "the saver never saved";
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ASSERT_TRUE(saver->terminate());
    std::optional<int> code;
    while (true) {
      auto polled = saver->poll();
      ASSERT_TRUE(polled) << polled.error();
      if ((code = *polled)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(code, 1) << "the saver ended on its own";
    ASSERT_NO_FATAL_FAILURE(expect_one_whole_version(path, base, kill));
  }
  expect_foreign_temporaries_kept(dir.path(), path, base);
}
#else
TEST(SettingsCrash, KilledSaverLeavesOneCompleteVersion) {
  TempDir dir(TempDir::in_memory);
  fs::path path = dir / "vkt.ini";
  const std::string base = large_base();
  write_file(path, version(base, 0));

  std::mt19937 random(20261213);
  std::uniform_int_distribution<int> delay_us(0, 2000);
  for (int kill = 0; kill < 200; ++kill) {
    // A forked copy of this process that saves until it is killed. It says when its first
    // save is done, so that every kill lands among saves already under way.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (unsigned long n = 1;; ++n) {
        if (!save(path, "counter", std::to_string(n))) ::_exit(1);
        if (n == 1) (void)!::write(ready[1], "r", 1);
      }
    }
    ::close(ready[1]);
    char byte = 0;
    bool started = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(started && WIFSIGNALED(status)) << "the saver ended on its own: " << status;
    ASSERT_NO_FATAL_FAILURE(expect_one_whole_version(path, base, kill));
  }
  expect_foreign_temporaries_kept(dir.path(), path, base);
}
#endif

}  // namespace
}  // namespace vkt::settings
