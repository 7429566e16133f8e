#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "support/stdio_client.hpp"
#include "support/temp_dir.hpp"

namespace vkt::test {
namespace {

TEST(StdioHost, UnknownCommandAndMalformedLinesGetErrorsAndTheHostGoesOn) {
  TempDir game;
  StdioHost host({.game_dir = game.path()});
  json missing = host.request("licences");
  EXPECT_EQ(missing["ok"], false);
  EXPECT_EQ(missing["error"], "command licences not found");

  host.send_line("this is not json");
  host.send_line(R"({"id":"7","call":"snapshot"})");
  host.send_line(R"({"id":8})");
  json after = host.request("licences");
  EXPECT_EQ(after["ok"], false);
  EXPECT_EQ(host.null_id_answers().size(), 3u);
  EXPECT_EQ(host.close_and_wait(), 0);
}

// The bytes themselves: the client above would read a CR before each LF as white space.
TEST(StdioHost, LinesAreTheSameBytesOnEverySystem) {
  TempDir game;
  ChildOptions options{.args = {VKT_LAUNCHER_EXE, "--stdio"},
                       .in = Stream::pipe,
                       .out = Stream::pipe,
                       .err = Stream::null};
  options.env = environment({"VKT_", "APPDATA="}, {{"VKT_GAME_DIR", game.path().string()}});
  ChildProcess child(std::move(options));
  // A call ended by CR LF, one with UTF-8 in it, and a line holding the byte that a Windows text
  // stream reads as the end of its input.
  ASSERT_TRUE(
      child.write_in("{\"id\":1,\"call\":\"rider_name\",\"args\":{\"text\":\"ada\"}}\r\n"
                     "{\"id\":2,\"call\":\"t\xC3\xA9l\xC3\xA9\"}\n"
                     "\x1A\n"
                     "{\"id\":3,\"call\":\"rider_name\",\"args\":{\"text\":\"bo\"}}\n"));
  child.close_in();
  // Answers come in the order they are ready: the lines are compared as a set.
  std::string out = child.read_out();
  ASSERT_TRUE(out.ends_with('\n')) << out;
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < out.size();) {
    std::size_t end = out.find('\n', start);
    lines.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  std::ranges::sort(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       R"({"id":1,"ok":true,"value":"ADA"})",
                       "{\"id\":2,\"ok\":false,\"error\":\"command t\xC3\xA9l\xC3\xA9 not found\"}",
                       R"({"id":3,"ok":true,"value":"BO"})",
                       R"({"id":null,"ok":false,"error":"not a call: each line must be a JSON )"
                       R"(object with a numeric id and a text call"})",
                   }));
  EXPECT_EQ(child.wait(), 0);
}

#ifdef _WIN32
// The Windows build has no window: started without --stdio it says so and ends, never crashes.
TEST(StdioHost, WithoutStdioTheWindowsLauncherSaysItHasNoWindow) {
  TempDir game;
  ChildOptions options{
      .args = {VKT_LAUNCHER_EXE}, .in = Stream::null, .out = Stream::pipe, .err = Stream::pipe};
  options.env = environment({"VKT_", "APPDATA="}, {{"VKT_GAME_DIR", game.path().string()}});
  ChildProcess child(std::move(options));
  EXPECT_EQ(child.read_out(), "");
  // Outside --stdio the streams stay Windows text streams: the line ends with CR LF.
  EXPECT_EQ(child.read_err(),
            "the launcher window: the Windows build has no window: it needs WebView2 (use "
            "--stdio)\r\n");
  EXPECT_EQ(child.wait(), 1);
}
#endif

TEST(StdioHost, ArgumentsAreReadByNameAndTypeBeforeTheBodyRuns) {
  TempDir game;
  StdioHost host({.game_dir = game.path()});
  json no_url = host.request("open_link");
  EXPECT_EQ(no_url["error"], "command open_link needs the argument url");
  json wrong = host.request("open_link", {{"url", 5}});
  EXPECT_EQ(wrong["error"], "command open_link: the argument url must be a text");
  EXPECT_EQ(host.close_and_wait(), 0);
  EXPECT_EQ(host.stderr_text().find("open "), std::string::npos);
}

// A rider_name call whose args also hold `levels` arrays, one inside the other, padded with
// spaces to `size` bytes when that is longer.
std::string call_line(int id, int levels, std::size_t size = 0) {
  std::string line = R"({"id":)" + std::to_string(id) +
                     R"(,"call":"rider_name","args":{"text":"ada!","deep":)" +
                     std::string(levels, '[') + std::string(levels, ']') + "}}";
  if (line.size() < size) line.append(size - line.size(), ' ');
  return line;
}

TEST(StdioHost, ACallIsBoundInSizeAndDepthBeforeItIsBuilt) {
  TempDir game;
  StdioHost host({.game_dir = game.path()});
  // The message, its args and 62 arrays make the 64 levels a call may have; one more is refused.
  host.send_line(call_line(101, 62, 1024 * 1024));
  EXPECT_EQ(host.answer(101)["value"], "ADA");
  host.send_line(call_line(102, 63));
  host.send_line(call_line(103, 50000));
  // A line one byte longer than a call may be, and a huge line of brackets, are read in pieces
  // and dropped.
  host.send_line(call_line(104, 1, 1024 * 1024 + 1));
  host.send_line(std::string(4 * 1024 * 1024, '['));
  EXPECT_EQ(host.request("rider_name", {{"text", "bo"}})["value"], "BO");
  std::vector<json> refused = host.null_id_answers();
  ASSERT_EQ(refused.size(), 4u);
  for (int i : {0, 1}) {
    EXPECT_EQ(refused[i]["ok"], false);
    EXPECT_EQ(refused[i]["error"], "not a call: values may nest at most 64 levels deep");
  }
  for (int i : {2, 3}) {
    EXPECT_EQ(refused[i]["ok"], false);
    EXPECT_EQ(refused[i]["error"], "not a call: a call may be at most 1 MiB of JSON text");
  }
  EXPECT_EQ(host.close_and_wait(), 0);
}

// Linux only: under Wine nothing measurable is left by a thread that ended unjoined (the count of
// a process's handles reads 0 and the stack is freed at the thread's end); the host is the same
// code.
#ifndef _WIN32
// The process's mapped memory in KiB, from /proc. A thread that ended but was never joined keeps
// its whole stack mapped, so this grows by megabytes per such thread.
long mapped_kib(int pid) {
  std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
  auto at = status.find("VmSize:");
  return at == std::string::npos ? -1 : std::stol(status.substr(at + 7));
}

TEST(StdioHost, FinishedWorkerCallsLeaveNoThreadsBehind) {
  TempDir game;
  StdioHost host({.game_dir = game.path()});
  // pick_disc runs on a worker; without a path the dialog answers at once that nothing was chosen.
  host.request("pick_disc");
  long before = mapped_kib(host.pid());
  ASSERT_GE(before, 0);
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(host.request("pick_disc")["value"], nullptr);
  // A worker that has answered may still be ending on a busy machine: its stack goes with it
  // soon, a stack never joined stays.
  long grown = mapped_kib(host.pid()) - before;
  for (int waited = 0; grown >= 100 * 1024 && waited < 100; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    grown = mapped_kib(host.pid()) - before;
  }
  EXPECT_LT(grown, 100 * 1024);
  EXPECT_EQ(host.close_and_wait(), 0);
}
#endif

}  // namespace
}  // namespace vkt::test
