// The launcher window itself: it opens on the page compiled into the program, the page draws and
// closes it, and a page can reach nothing outside the program.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "window_fixture.hpp"

namespace vkt::test {
namespace {

// kRail is the window's own background before the page paints. kGround and kEmber are the page's
// main-area ground and accent, the same colours the fixture's test page uses.
constexpr Rgb kRail{0x13, 0x0e, 0x25};
constexpr Rgb kGround{0x1a, 0x14, 0x30};
constexpr Rgb kEmber{0xf0, 0x7c, 0x3a};

// Returns false for an empty list. Otherwise it returns true as soon as one pixel is within
// tolerance on every channel.
bool any_near(const std::vector<Rgb>& pixels, Rgb colour, int tolerance) {
  for (const Rgb& p : pixels) {
    if (p.near(colour, tolerance)) return true;
  }
  return false;
}

// Covers two ways of lacking a display: DISPLAY unset, and a display number with no server behind
// it. Each must exit with 1 and end stderr with its own reason.
TEST(WindowWithoutDisplay, TheLauncherSaysWhyAndExitsWithOne) {
  struct Case {
    std::optional<std::string> display;
    std::string message;
  };
  const Case cases[] = {
      {std::nullopt,
       "the launcher window: no display to open the window on (DISPLAY is not set)\n"},
      {":987", "the launcher window: can't open the display :987\n"},
  };
  for (const Case& c : cases) {
    TempDir game;
    LauncherProcess launcher({.game_dir = game.path(), .display = c.display});
    EXPECT_EQ(launcher.wait(), 1);
    // ends_with allows earlier stderr lines and pins only the final message.
    EXPECT_TRUE(launcher.stderr_text().ends_with(c.message)) << launcher.stderr_text();
  }
}

// real_launcher runs the shipped launcher with its built-in page. The fixture's default screen
// holds the full 960 × 600 size.
TEST_F(WindowTest, ThePageFromTheProgramDrawsAndItsCloseButtonEndsTheLauncher) {
  LauncherProcess launcher(real_launcher());
  Window window = wait_for_window();
  Rect frame = x.geometry(window);
  EXPECT_EQ(frame.width, 960);
  EXPECT_EQ(frame.height, 600);

  // Only the page paints the main area's ground and the word mark's accent; the window's own
  // background before the page loads is the rail colour alone.
  Rect rail{frame.x + 6, frame.y + 300, 4, 4};
  // Each check samples a 4 × 4 patch: the rail at 6 px from the left, the main area at 700 px, and
  // the word mark as a 208 × 120 band near the top left.
  Rect main_area{frame.x + 700, frame.y + 300, 4, 4};
  Rect word_mark{frame.x, frame.y + 32, 208, 120};
  // Polls for up to 200 × 100 ms = 20 s. Ground in the main area and any ember pixel in the word
  // mark together show that the page has painted.
  bool drawn = false;
  for (int i = 0; i < 200 && !drawn; ++i) {
    drawn = x.pixels(main_area)[0].near(kGround, 2) && any_near(x.pixels(word_mark), kEmber, 8);
    if (!drawn) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(drawn) << launcher.stderr_text();
  // Every pixel of the rail patch must still be the rail colour, because the page's ground must
  // not cover it.
  for (const Rgb& p : x.pixels(rail))
    EXPECT_TRUE(p.near(kRail, 2));
  EXPECT_EQ(x.count_windows(kTitle), 1);

  // The title bar shows once the page has started; its close button sits at the right end.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // This point is 23 px from the right edge and 16 px down, which is where the close button sits
  // (937, 16 inside a 960-wide frame).
  x.click(frame.x + frame.width - 23, frame.y + 16);
  EXPECT_EQ(launcher.wait(std::chrono::seconds(10)), 0) << launcher.stderr_text();
}

// The window on screens that can't hold its full size: as much of it as fits, centred; and the
// player can drag its edges down to the page's smallest layout, but not below.
TEST(WindowOnSmallScreens, ItFitsTheScreenAndResizesDownToThePagesSmallestLayout) {
  // Each case gives the frame expected on that screen. For example, 1280 × 800 holds 960 × 600
  // centred at ((1280 − 960) / 2, (800 − 600) / 2) = (160, 100). On 600 × 800 the width is cut to
  // 600 while a height of 600 still fits, so the window is centred only vertically, at y = 100.
  struct Case {
    int screen_width, screen_height;
    Rect frame;
  };
  const Case cases[] = {
      {1280, 800, {160, 100, 960, 600}},
      {900, 480, {0, 0, 900, 480}},
      {600, 800, {0, 100, 600, 600}},
      {400, 240, {0, 0, 400, 240}},  // below the smallest layout: the screen still bounds it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.screen_width) + "x" + std::to_string(c.screen_height));
    TempDir game;
    XServer server(c.screen_width, c.screen_height);
    XDisplay x(server.name());
    LauncherProcess launcher({.game_dir = game.path(), .display = server.name()});
    auto window = x.wait_for_window(kTitle, std::chrono::seconds(20));
    ASSERT_TRUE(window) << launcher.stderr_text();
    Rect frame = x.geometry(*window);
    EXPECT_EQ(frame.x, c.frame.x);
    EXPECT_EQ(frame.y, c.frame.y);
    EXPECT_EQ(frame.width, c.frame.width);
    EXPECT_EQ(frame.height, c.frame.height);
    // Only the 900 × 480 case, where the window fills the screen from (0, 0), goes on to test
    // resizing; screen and window coordinates agree there.
    if (c.screen_width != 900) continue;

    // The bottom right corner dragged far in stops at 480 x 300; dragged out again, it follows.
    auto drag = [&](int from_x, int from_y, int to_x, int to_y) {
      x.move_pointer(from_x, from_y);
      x.press(true);
      for (int step = 1; step <= 10; ++step) {
        x.move_pointer(from_x + (to_x - from_x) * step / 10, from_y + (to_y - from_y) * step / 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      x.press(false);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return x.geometry(*window);
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The drag grabs 2 px inside the bottom-right corner and asks for about 100 × 100. The window
    // stops at 480 × 300 instead.
    Rect smallest = drag(frame.width - 2, frame.height - 2, 100, 100);
    EXPECT_EQ(smallest.width, 480);
    EXPECT_EQ(smallest.height, 300);
    // The grab point sits 2 px inside the corner, so dragging it to (699, 399) leaves a size
    // within 2 px of 700 × 400.
    Rect larger = drag(smallest.width - 2, smallest.height - 2, 699, 399);
    EXPECT_NEAR(larger.width, 700, 2);
    EXPECT_NEAR(larger.height, 400, 2);
  }
}

TEST_F(WindowTest, ThePageLoadsItsFontsAndStringsFromTheProgram) {
  write_file(page_dir / "probe.js", R"(
(function wait() {
  if (!(window.vktBoot && window.vktBoot.started)) { setTimeout(wait, 50); return; }
  document.fonts.ready.then(function () {
    var faces = [];
    document.fonts.forEach(function (face) {
      if (face.status === 'loaded') faces.push(face.family.replace(/["']/g, '') + ' ' + face.style);
    });
    return Promise.all([fetch('lang/en.json').then(function (r) { return r.json(); }),
                        fetch('lang/none.json').then(function (r) { return r.status; })])
      .then(function (answers) {
        window.webkit.messageHandlers.vkt.postMessage(JSON.stringify({test: {
          faces: faces.sort(),
          word: getComputedStyle(document.querySelector('.word')).fontFamily,
          strings: typeof answers[0] === 'object',
          missing: answers[1]
        }}));
      });
  });
})();
)");
  LauncherOptions options{
      .program = VKT_TESTING_LAUNCHER, .game_dir = game.path(), .display = server.name()};
  options.env.push_back({"VKT_TEST_SCRIPT", (page_dir / "probe.js").string()});
  LauncherProcess launcher(options);
  json probe = launcher.report();
  // Only faces whose status is loaded are listed, and they are sorted, so both Archivo styles must
  // have loaded from the program.
  EXPECT_EQ(probe["faces"], json({"Archivo italic", "Archivo normal"}));
  EXPECT_TRUE(probe["word"].get<std::string>().starts_with("Archivo")) << probe;
  EXPECT_EQ(probe["strings"], true);
  // A language file that does not exist answers HTTP 404 rather than failing the fetch.
  EXPECT_EQ(probe["missing"], 404);
}

TEST_F(WindowTest, ThePageStartsOnThePlayPageWithItsFooter) {
  // A folder without the game or a chosen disc: the first-run view, and the footer's row for the
  // missing game. Nothing is asked of the real race server or of the update service.
  write_file(game.path() / "vkt.ini", "auto_update = off\n");
  write_file(page_dir / "probe.js", R"(
(function wait() {
  if (!(window.vktBoot && window.vktBoot.started)) { setTimeout(wait, 50); return; }
  var primary = document.getElementById('primary');
  window.webkit.messageHandlers.vkt.postMessage(JSON.stringify({test: {
    page: document.body.getAttribute('data-page'),
    first: !document.getElementById('home-first').hidden,
    title: document.getElementById('first-title').textContent,
    status: document.getElementById('status').textContent.trim(),
    secondary: document.getElementById('secondary').textContent.trim(),
    primary: [primary.textContent.trim(), primary.disabled]
  }}));
})();
)");
  LauncherOptions options{
      .program = VKT_TESTING_LAUNCHER, .game_dir = game.path(), .display = server.name()};
  options.env.push_back({"VKT_TEST_SCRIPT", (page_dir / "probe.js").string()});
  // The race server is pointed at a loopback address, so the page makes no outside connection
  // while it shows its first view.
  options.env.push_back({"VKT_NET_SERVER", "ws://127.0.0.1:9"});
  LauncherProcess launcher(options);
  json probe = launcher.report();
  EXPECT_EQ(probe["page"], "play");
  EXPECT_EQ(probe["first"], true);
  EXPECT_EQ(probe["title"], "One step to the start gate");
  EXPECT_EQ(probe["status"], "The game isn't in this folder. Unzip the whole release together.");
  EXPECT_EQ(probe["secondary"], "Open folder");
  // The primary button reads Play but is disabled, because no game was found.
  EXPECT_EQ(probe["primary"], json({"Play", true}));
}

// Counts every connection made to a loopback port.
class Listener {
 public:
  // The address is zeroed, so the port is 0 and the system picks a free loopback port; getsockname
  // then reads the chosen port back.
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
    ::listen(fd_, 16);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // Accepts until accept fails. That happens once the destructor shuts down and closes the
    // socket, which lets the join finish.
    thread_ = std::thread([this] {
      for (;;) {
        int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) return;
        char buffer[512];
        // A 1 s receive timeout keeps a silent connection from holding up the loop. Such a
        // connection is still recorded, as an empty string.
        timeval wait{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        std::string request(buffer, n > 0 ? static_cast<size_t>(n) : 0);
        {
          std::lock_guard lock(mutex_);
          // Only the text before the first "\r" is kept, which is the request line of an HTTP
          // request.
          requests_.push_back(request.substr(0, request.find('\r')));
        }
        ::close(client);
      }
    });
  }
  // The shutdown wakes the blocked accept so the thread returns before the join.
  ~Listener() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The first line of each request received; an empty one for a connection that sent nothing.
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<std::string> requests_;  // guarded by mutex_
  std::thread thread_;
};

// The page tries every way it has to load from the listener or move to it: an outside script, an
// inline script, an image, a frame, a stylesheet, fetch, window.open, a _blank link and two
// navigations. Two seconds later it reports where it is and which policy directives were violated.
TEST_F(WindowTest, APageStaysWhereItIsAndLoadsNothingFromOutside) {
  Listener outside;
  LauncherProcess launcher(test_page("var OUTSIDE = '" + outside.base() + R"(';
var blocked = [];
document.addEventListener('securitypolicyviolation', function (e) {
  blocked.push(e.effectiveDirective);
});
function add(tag, attributes) {
  var node = document.createElement(tag);
  Object.keys(attributes).forEach(function (k) { node.setAttribute(k, attributes[k]); });
  document.body.appendChild(node);
}
window.inlineRan = false;
add('script', {src: OUTSIDE + '/script.js'});
var inline = document.createElement('script');
inline.textContent = 'window.inlineRan = true;';
document.body.appendChild(inline);
add('img', {src: OUTSIDE + '/image.png'});
add('iframe', {src: OUTSIDE + '/frame.html'});
add('link', {rel: 'stylesheet', href: OUTSIDE + '/style.css'});
fetch(OUTSIDE + '/fetch').catch(function () {});
var opened = window.open(OUTSIDE + '/window.html');
add('a', {id: 'away', href: OUTSIDE + '/link.html', target: '_blank'});
document.getElementById('away').click();
setTimeout(function () { location.href = OUTSIDE + '/navigate.html'; }, 100);
setTimeout(function () { location.href = 'missing.html'; }, 200);
setTimeout(function () {
  report({location: location.href, inlineRan: window.inlineRan, opened: opened !== null,
          blocked: blocked.sort()});
}, 2000);
)"));
  Window window = wait_for_window();
  json seen = launcher.report();
  // Both the outside navigation and the one to missing.html leave the page on its starting
  // address.
  EXPECT_EQ(seen["location"], "vkt://app/index.html");
  EXPECT_EQ(seen["inlineRan"], false);
  EXPECT_EQ(seen["opened"], false);
  for (const char* directive :
       {"connect-src", "frame-src", "img-src", "script-src-elem", "style-src-elem"}) {
    // Each of the five directives must appear at least once among the violations.
    EXPECT_TRUE(std::ranges::count(seen["blocked"], directive) > 0) << directive << " " << seen;
  }
  // The listener must have seen no connection at all, since even a connection that sent nothing
  // would be listed.
  EXPECT_EQ(outside.requests(), std::vector<std::string>());
  // There must still be exactly one window with the launcher's title.
  EXPECT_EQ(x.count_windows(kTitle), 1);
  (void)window;
}

}  // namespace
}  // namespace vkt::test
