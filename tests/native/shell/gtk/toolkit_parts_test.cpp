// The toolkit's own parts over the page: a select list opens dark, shows every choice where the
// screen can hold them and takes the last one with a click; the file dialog opens dark.
#include <algorithm>
#include <thread>

#include "window_fixture.hpp"

namespace vkt::test {
namespace {

// The mean of the channels over an area: the page's dark ground is about 25, a light theme's
// white boxes above 200.
double brightness(const std::vector<Rgb>& pixels) {
  double sum = 0;
  for (const Rgb& p : pixels)
    sum += (p.r + p.g + p.b) / 3.0;
  return pixels.empty() ? 0 : sum / static_cast<double>(pixels.size());
}

// The part of a window that lies on the screen.
Rect on_screen(Rect area, int screen_width, int screen_height) {
  int left = std::max(area.x, 0), top = std::max(area.y, 0);
  int right = std::min(area.x + area.width, screen_width);
  int bottom = std::min(area.y + area.height, screen_height);
  return {left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
}

// The open menus: popups large enough to hold a choice (the toolkit keeps a small unseen one of
// its own mapped off the screen).
std::vector<Window> menus(XDisplay& x) {
  std::vector<Window> found;
  for (Window popup : x.mapped_windows(true)) {
    Rect area = x.geometry(popup);
    if (area.width >= 40 && area.height >= 40) found.push_back(popup);
  }
  return found;
}

TEST(WindowSelectList, EveryResolutionShowsOnTheDarkThemeAndTheLastIsChosenWithOneClick) {
  struct Case {
    int screen_width, screen_height;
  };
  const Case cases[] = {{960, 600}, {900, 480}, {600, 800}};
  for (const Case& c : cases) {
    std::string screen = std::to_string(c.screen_width) + "x" + std::to_string(c.screen_height);
    SCOPED_TRACE(screen);
    TempDir game, page_dir;
    write_file(game.path() / "vkt.ini", "auto_update = off\n");
    // The Graphics tab's first row is the resolution, nine choices.
    write_file(page_dir.path() / "probe.js", R"(
function report(value) {
  window.webkit.messageHandlers.vkt.postMessage(JSON.stringify({test: value}));
}
(function wait() {
  if (!(window.vktBoot && window.vktBoot.started)) { setTimeout(wait, 50); return; }
  document.querySelector('.nav [data-page="settings"]').click();
  setTimeout(function () {
    var list = document.querySelector('#rows select');
    list.addEventListener('change', function () { report({chosen: list.value}); });
    var box = list.getBoundingClientRect();
    report({x: box.left + box.width / 2, y: box.top + box.height / 2, bottom: box.bottom,
            choices: list.options.length, last: list.options[list.options.length - 1].value});
  }, 500);
})();
)");
    XServer server(c.screen_width, c.screen_height);
    XDisplay x(server.name());
    LauncherOptions options{
        .program = VKT_TESTING_LAUNCHER, .game_dir = game.path(), .display = server.name()};
    options.env.push_back({"VKT_TEST_SCRIPT", (page_dir.path() / "probe.js").string()});
    options.env.push_back({"VKT_NET_SERVER", "ws://127.0.0.1:9"});
    LauncherProcess launcher(options);
    auto window = x.wait_for_window(kTitle, std::chrono::seconds(20));
    ASSERT_TRUE(window) << launcher.stderr_text();
    json list = launcher.report();
    ASSERT_EQ(list["choices"], 9) << list;
    Rect frame = x.geometry(*window);
    x.click(frame.x + list["x"].get<int>(), frame.y + list["y"].get<int>());

    std::vector<Window> popups;
    for (int i = 0; i < 100 && popups.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      popups = menus(x);
    }
    ASSERT_EQ(popups.size(), 1u) << launcher.stderr_text();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // drawn
    Rect menu = x.geometry(popups[0]);
    std::filesystem::create_directories(VKT_SCREENSHOT_DIR);
    x.save_png({0, 0, c.screen_width, c.screen_height},
               std::string(VKT_SCREENSHOT_DIR) + "/select-list-" + screen + ".png");
    EXPECT_GE(menu.x, 0);
    EXPECT_GE(menu.y, 0);
    EXPECT_LE(menu.x + menu.width, c.screen_width);
    EXPECT_LE(menu.y + menu.height, c.screen_height);
    EXPECT_LT(brightness(x.pixels(menu)), 110) << "the list is not drawn dark";

    // The list's last line is its last choice, not a scroll arrow or an earlier choice.
    x.click(menu.x + menu.width / 2, menu.y + menu.height - 12);
    EXPECT_EQ(launcher.report(), json({{"chosen", list["last"]}}));
    bool closed = false;
    for (int i = 0; i < 40 && !closed; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      closed = menus(x).empty();
    }
    EXPECT_TRUE(closed);
  }
}

TEST_F(WindowTest, TheFileDialogOpensDarkAndACancelAnswersNothing) {
  LauncherProcess launcher(test_page(R"(
window.__VKT_SHELL__.invoke('pick_disc', {}).then(function (value) { report({picked: value}); },
                                                  function (error) { report({error: error}); });
)"));
  Window window = wait_for_window();
  std::optional<Window> dialog;
  for (int i = 0; i < 200 && !dialog; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (Window shown : x.mapped_windows(false)) {
      if (shown != window) dialog = shown;
    }
  }
  ASSERT_TRUE(dialog) << launcher.stderr_text();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // drawn
  Rect area = on_screen(x.geometry(*dialog), 1280, 800);
  EXPECT_LT(brightness(x.pixels(area)), 110) << "the dialog is not drawn dark";
  x.key("Escape");
  EXPECT_EQ(launcher.report(), json({{"picked", nullptr}}));
}

}  // namespace
}  // namespace vkt::test
