// A game run seen from the window: PLAY through the page, the window minimizes once when the game
// takes the focus, the page hears game-exited, and the window comes back with the focus.
#include <thread>

#include "window_fixture.hpp"

namespace vkt::test {
namespace {

TEST_F(WindowTest, AGameRunMinimizesTheWindowOnceAndBringsItBack) {
  std::filesystem::copy_file(VKT_STAND_IN_GAME, game / "vkt.exe");
  LauncherOptions options = test_page(R"(
var shell = window.__VKT_SHELL__;
var playing = false;
shell.listen('game-exited', function (message) { report(message); }).then(function () {
  report('ready');
});
// The first press of the button is PLAY, the second stops the game.
document.getElementById('button').addEventListener('click', function () {
  if (playing) {
    shell.invoke('stop_game');
    return;
  }
  playing = true;
  shell.invoke('play').then(function (value) { report({play: value}); });
});
)");
  options.env.push_back({"VKT_STANDIN_RUN_MS", "60000"});
  LauncherProcess launcher(options);
  Window window = wait_for_window();
  ASSERT_EQ(launcher.report(), "ready");
  Rect frame = x.geometry(window);
  x.focus(window);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  x.click(frame.x + 440, frame.y + 30);
  ASSERT_EQ(launcher.report(), json({{"play", nullptr}})) << launcher.stderr_text();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(x.take_minimize_requests(window), 0);

  // The game takes the focus: the window minimizes. The player brings the window back and
  // leaves it again: it stays.
  x.focus_other_window();
  int minimized = 0;
  for (int i = 0; i < 100 && minimized == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    minimized += x.take_minimize_requests(window);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a second request would be late
  EXPECT_EQ(minimized + x.take_minimize_requests(window), 1);
  x.focus(window);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  x.focus_other_window();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(x.take_minimize_requests(window), 0);

  // The game ends (the page's button stops it; the focus stays on the other window): the page
  // hears it and the window is shown with the focus.
  x.click(frame.x + 440, frame.y + 30);
  json exited = launcher.report();
  EXPECT_EQ(exited["event"], "game-exited");
  EXPECT_TRUE(exited["payload"]["code"].is_number_integer()) << exited;
  EXPECT_EQ(exited["payload"]["wants_update"], false);
  bool focused = false;
  for (int i = 0; i < 40 && !focused; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    focused = x.focused_top_level() == window;
  }
  EXPECT_TRUE(focused);
  EXPECT_EQ(x.take_minimize_requests(window), 0);
}

}  // namespace
}  // namespace vkt::test
