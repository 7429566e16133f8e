// The process service with the real stand-in game as the child: the working folder and the added
// variables arrive, the end is seen without waiting, and a stop ends the game. The same table
// runs on Linux and, for the Windows build, under Wine.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "common/json.hpp"
#include "common/path_text.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace vkt::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kGame = VKT_STAND_IN_GAME;

// Polls until the child ends: its exit code, or nothing after `limit`.
std::optional<int> wait_for_end(platform::Child& child, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto polled = child.poll();
    if (!polled) return std::nullopt;
    if (*polled) return **polled;
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

TEST(Process, StartsInTheWorkingFolderWithTheAddedVariables) {
  TempDir dir;
  fs::path work = dir / "data folder é";
  fs::create_directories(work);
  fs::path record = dir / "record.jsonl";
  std::vector<platform::EnvVar> env = {
      {"VKT_STANDIN_RECORD", utf8_of(record)},
      {"VKT_STANDIN_EXIT", "7"},
      {"VKT_DATA_DIR", "a value with spaces, \"quotes\" and ü"},
  };
  std::vector<std::string> args = {"one", "two words", "a \"quoted\" \\ arg\\"};
  auto child = platform::spawn(kGame, args, work, env);
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(wait_for_end(*child, 60s), 7);
  // Asked again, the same answer; a stop after the end is no error.
  auto again = child->poll();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, std::optional<int>(7));
  EXPECT_TRUE(child->terminate());

  auto line = json::parse(read_file(record));
  EXPECT_EQ(line["pid"], child->pid());
  EXPECT_EQ(line["args"], json(args));
  EXPECT_TRUE(fs::equivalent(path_from_utf8(line["cwd"].get<std::string>()), work)) << line["cwd"];
  EXPECT_EQ(line["env"]["VKT_DATA_DIR"], "a value with spaces, \"quotes\" and ü");
}

TEST(Process, AStopEndsARunningGame) {
  TempDir dir;
  std::vector<platform::EnvVar> env = {{"VKT_STANDIN_RUN_MS", "60000"},
                                       {"VKT_STANDIN_RECORD", utf8_of(dir / "record.jsonl")}};
  auto child = platform::spawn(kGame, {}, dir.path(), env);
  ASSERT_TRUE(child) << child.error();
  auto running = child->poll();
  ASSERT_TRUE(running) << running.error();
  EXPECT_EQ(*running, std::optional<int>{}) << "the game ended at once";
  ASSERT_TRUE(child->terminate());
#ifdef _WIN32
  // Windows can't ask a program to end: it is ended with the exit code 1.
  constexpr int kStopped = 1;
#else
  constexpr int kStopped = 128 + 15;  // ended by SIGTERM
#endif
  EXPECT_EQ(wait_for_end(*child, 30s), kStopped);
}

#ifndef _WIN32
// A descriptor this process holds without close-on-exec (as sockets and files of other libraries
// are) never reaches the child; a quiet child reads and writes the null device and keeps our
// standard error.
TEST(Process, TheChildGetsOnlyItsStandardStreams) {
  TempDir dir;
  int leaky = ::open("/dev/zero", O_RDONLY);
  ASSERT_GE(leaky, 3);
  auto ours = [](int fd) {
    std::error_code ec;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
  };
  struct Case {
    platform::Streams streams;
    bool quiet;
  };
  for (Case c : {Case{platform::Streams::inherit, false}, Case{platform::Streams::quiet, true}}) {
    SCOPED_TRACE(c.quiet ? "quiet" : "inherit");
    fs::path record = dir / (c.quiet ? "quiet.jsonl" : "inherit.jsonl");
    std::vector<platform::EnvVar> env = {{"VKT_STANDIN_RECORD", utf8_of(record)}};
    auto child = platform::spawn(kGame, {}, dir.path(), env, c.streams);
    ASSERT_TRUE(child) << child.error();
    ASSERT_EQ(wait_for_end(*child, 60s), 0);
    json fds = json::parse(read_file(record))["fds"];
    std::vector<std::string> numbers;
    for (const auto& [number, target] : fds.items())
      numbers.push_back(number);
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<std::string>{"0", "1", "2"})) << fds.dump();
    EXPECT_EQ(fds["0"], c.quiet ? "/dev/null" : ours(0));
    EXPECT_EQ(fds["1"], c.quiet ? "/dev/null" : ours(1));
    EXPECT_EQ(fds["2"], ours(2));
  }
  ::close(leaky);
}
#endif

TEST(Process, AProgramThatCannotStartFailsWithTheSystemsWords) {
  TempDir dir;
  auto child = platform::spawn(dir / "missing.exe", {}, dir.path(), {});
  ASSERT_FALSE(child);
  EXPECT_FALSE(child.error().empty());
}

}  // namespace
}  // namespace vkt::test
