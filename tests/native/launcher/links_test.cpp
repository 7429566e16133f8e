// open_link and open_folder: which links open, which are refused, and that nothing refused ever
// reaches the opener.
#include <gtest/gtest.h>

#include "build_info.hpp"
#include "launcher/commands.hpp"
#include "recording_services.hpp"
#include "support/temp_dir.hpp"

namespace vkt::test {
namespace {

namespace fs = std::filesystem;

const std::string kProject = std::string(build::github_web) + "/" + std::string(build::github_repo);

class Links : public ::testing::Test {
 protected:
  // Looks up the command by name and runs its body in this process against the fixture's App and
  // RecordingServices; the lookup's result is dereferenced unchecked, so only names that exist may
  // be passed.
  Answer call(const char* name, const json& args) {
    return run_command(*find_command(name), app_, args, services_);
  }

  App app_;
  RecordingServices services_;
};

TEST_F(Links, OpensNamedLinksAndProjectAddresses) {
  struct Case {
    std::string url;
    std::string opens;
  };
  // Short names map to the build's addresses. Project addresses open unchanged, including a tag
  // path, a query, a fragment, a dot inside a segment, and UTF-8 written both raw and
  // percent-encoded.
  const Case cases[] = {
      {"discord", std::string(build::discord_url)},
      {"kofi", std::string(build::kofi_url)},
      {"webview", std::string(build::webview_url)},
      {kProject, kProject},
      {kProject + "/releases/tag/v0.8.13", kProject + "/releases/tag/v0.8.13"},
      {kProject + "?tab=readme", kProject + "?tab=readme"},
      {kProject + "#help", kProject + "#help"},
      {kProject + "/wiki/Caf\xC3\xA9-%C3%A9", kProject + "/wiki/Caf\xC3\xA9-%C3%A9"},
      {kProject + "/wiki/\xE6\x97\xA5\xE6\x9C\xAC", kProject + "/wiki/\xE6\x97\xA5\xE6\x9C\xAC"},
      {kProject + "/blob/main/a.b/c", kProject + "/blob/main/a.b/c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Answer answer = call("open_link", {{"url", c.url}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, nullptr);
    ASSERT_FALSE(services_.opened().empty());
    EXPECT_EQ(services_.opened().back(), c.opens);
  }
  // One opener call per case: each case opened its target exactly once and nothing else.
  EXPECT_EQ(services_.opened().size(), std::size(cases));
}

TEST_F(Links, RefusesEverythingElseWithoutOpeningIt) {
  struct Case {
    std::string url;
    std::string error;
  };
  // A refusal echoes the exact url it was given, so the expected text is built from it.
  auto refused = [](std::string url) { return Case{url, "not opening " + url}; };
  // The cases cover case changes, a leading space, empty text, lookalikes that merely extend the
  // project address, dot segments raw or percent-encoded in either case (even %2E alone), white
  // space, control and quote characters, angle brackets, a backslash, the project inside another
  // host, and one character short. The two strings given explicit lengths keep an embedded NUL,
  // which is answered "invalid link" instead of being echoed.
  const Case cases[] = {
      refused("Discord"),
      refused("KOFI"),
      refused(" discord"),
      refused(""),
      refused(kProject + "x"),
      refused(kProject + "-fork"),
      refused(kProject + ".evil.example"),
      refused(kProject + "/../../other/repo"),
      refused(kProject + "/a..b"),
      refused(kProject + "/%2E%2E/other"),
      refused(kProject + "/%2e%2e/other"),
      refused(kProject + "/x%2Ey"),
      refused(kProject + "/a b"),
      refused(kProject + "/a\tb"),
      refused(kProject + "/a\nb"),
      refused(kProject + "/a\x7f"),
      refused(kProject + "/\"quoted\""),
      refused(kProject + "/it's"),
      refused(kProject + "/<script>"),
      refused(kProject + "/a\\b"),
      refused("https://evil.example/" + kProject),
      refused(kProject.substr(0, kProject.size() - 1)),
      {std::string("discord\0", 8), "invalid link"},
      {kProject + std::string("/a\0b", 4), "invalid link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Answer answer = call("open_link", {{"url", c.url}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
  }
  // Checked once after every case, so a single refused link that still reached the opener fails
  // the test.
  EXPECT_TRUE(services_.opened().empty());
}

TEST_F(Links, ArgumentErrorsOpenNothing) {
  Answer missing = call("open_link", json::object());
  ASSERT_FALSE(missing);
  // The error names both the missing argument and the command.
  EXPECT_NE(missing.error().find("url"), std::string::npos);
  EXPECT_NE(missing.error().find("open_link"), std::string::npos);
  // A url that is not a string is refused as well.
  EXPECT_FALSE(call("open_link", {{"url", 7}}));
  EXPECT_TRUE(services_.opened().empty());
}

TEST_F(Links, OpenerErrorsAreTheAnswer) {
  // From here on the recorder still notes each target but answers this error; both commands must
  // pass its text through unchanged.
  services_.fail_opens("no browser is set up");
  Answer link = call("open_link", {{"url", "kofi"}});
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error(), "no browser is set up");
  Answer folder = call("open_folder", json::object());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "no browser is set up");
}

TEST_F(Links, OpenFolderShowsTheGameFolder) {
  TempDir game;
  app_.game_dir = game.path();
  Answer answer = call("open_folder", json::object());
  ASSERT_TRUE(answer) << answer.error();
  // Exactly one target opened, the game folder's path as text.
  EXPECT_EQ(services_.opened(), std::vector{game.path().string()});
}

}  // namespace
}  // namespace vkt::test
