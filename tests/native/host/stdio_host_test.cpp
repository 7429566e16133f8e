/*
 * Drives the stdio host as a child process through StdioHost, checking that each bad request and
 * each bad line gets an error answer while the host keeps running and still exits with code 0.
 */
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

  // Each of these three lines gets an answer with a null id, as counted below: one is not JSON,
  // one has a text id, and one has no call.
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
  // Nothing on stderr starts with "open ", so neither bad call reached the command's body.
  EXPECT_EQ(host.stderr_text().find("open "), std::string::npos);
}

}  // namespace
}  // namespace vkt::test
