// The Windows stand-in game started through the system's own Wine, when it is installed
// (Debian: apt install wine). Wine is not part of the project's set-up, so without it the test
// is skipped and says why. Wine's first start in a fresh prefix takes a while.
#include <gtest/gtest.h>

#include <cstdlib>

#include "launcher/wine.hpp"
#include "support/stdio_client.hpp"
#include "support/temp_dir.hpp"

namespace vkt::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool wine_installed() {
  return std::system("command -v wine >/dev/null 2>&1") == 0;
}

TEST(RealWine, WindowsGameReadsItsSettingsAndItsExitCodeComesBack) {
  if (std::string_view(VKT_WINDOWS_GAME).empty()) {
    GTEST_SKIP() << "the mingw-w64 cross compiler (x86_64-w64-mingw32-gcc) was not found when "
                    "the tests were configured; scripts/setup installs it";
  }
  if (!wine_installed()) {
    GTEST_SKIP() << "Wine is not installed (Debian: apt install wine); this test runs the "
                    "Windows stand-in game through it when it is";
  }
  TempDir temp;
  fs::path game_dir = temp / "game";
  fs::path prefix = temp / "wine-prefix";
  fs::create_directories(game_dir);
  fs::copy_file(VKT_WINDOWS_GAME, game_dir / "vkt.exe");
  write_file(game_dir / "vkt.ini", "auto_update = off\n");

  HostOptions options;
  options.game_dir = game_dir;
  // A prefix of its own, no window for Wine's set-up, and no offer to fetch Mono or Gecko.
  options.env = {{"WINEPREFIX", prefix.string()},         {"WINEDEBUG", "-all"},
                 {"WINEDLLOVERRIDES", "mscoree,mshtml="}, {"DISPLAY", std::nullopt},
                 {"WAYLAND_DISPLAY", std::nullopt},       {"VKT_STANDIN_EXIT", "85"}};
  {
    StdioHost host(options);
    ASSERT_EQ(host.request("play")["value"], nullptr);
    json payload = host.event("game-exited", 400s)["payload"];
    EXPECT_EQ(payload["code"], 85);
    EXPECT_EQ(payload["wants_update"], true);
    EXPECT_EQ(host.close_and_wait(), 0);
  }
  // The game could open the settings file only at the path it was given in Wine's drive form.
  EXPECT_EQ(
      read_file(game_dir / "windows-game.txt"),
      "settings " + wine_drive_path(game_dir / "vkt.ini") + "\nfirst line auto_update = off\n");

  // Wine's server outlives the game for a few seconds; end it before its prefix goes.
  std::string stop = "WINEPREFIX='" + prefix.string() + "' wineserver -k >/dev/null 2>&1";
  (void)std::system(stop.c_str());
}

}  // namespace
}  // namespace vkt::test
