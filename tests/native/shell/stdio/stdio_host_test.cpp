#include <gtest/gtest.h>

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
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(host.request("pick_disc")["value"], nullptr);
  EXPECT_LT(mapped_kib(host.pid()) - before, 100 * 1024);
  EXPECT_EQ(host.close_and_wait(), 0);
}

}  // namespace
}  // namespace vkt::test
