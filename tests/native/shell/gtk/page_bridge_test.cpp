// The page's side of the desktop bridge through the real window: calls and their errors, a worker
// command beside window-thread commands, and the window operations a page may ask for.
#include <cstdlib>
#include <thread>

#include "window_fixture.hpp"

namespace vkt::test {
namespace {

// The page sends nine calls at once. settle turns each promise into {value} or {error}, so a
// single report holds every outcome in the order sent. Index 0 checks that a valid rider_name
// answers with text. Indexes 2 to 5 pin the native error texts for an unknown command, a missing
// argument, an argument of the wrong type and args that are not an object. Indexes 6 and 7 post
// raw text straight to the message handler, skipping invoke. Index 8 sends just over 1 MiB of
// text.
TEST_F(WindowTest, CallsAreAnsweredWithTheirValueOrTheNativeErrorText) {
  LauncherProcess launcher(test_page(R"(
var shell = window.__VKT_SHELL__;
Promise.all([
  settle(shell.invoke('rider_name', {text: '  demo rider!  '})),
  settle(shell.invoke('settings_schema')).then(function (r) {
    return {isArray: Array.isArray(r.value), empty: !r.value || r.value.length === 0};
  }),
  settle(shell.invoke('licences')),
  settle(shell.invoke('open_link')),
  settle(shell.invoke('open_link', {url: 5})),
  settle(shell.invoke('snapshot', 'not an object')),
  settle(window.webkit.messageHandlers.vkt.postMessage('not json')
           .then(function (text) { return JSON.parse(text); })),
  settle(window.webkit.messageHandlers.vkt.postMessage(
      '{"call":"rider_name","args":{"text":"x","deep":' + new Array(50001).join('[') +
      new Array(50001).join(']') + '}}').then(function (text) { return JSON.parse(text); })),
  settle(shell.invoke('rider_name', {text: new Array(1024 * 1024 + 1).join('x')}))
]).then(function (answers) {
  report({shellAtStart: window.shellAtStart, frozen: Object.isFrozen(shell), answers: answers});
});
)"));
  json seen = launcher.report();
  // first.js runs in the head before any body script, so "object" means the bridge object already
  // exists when the page's own scripts start.
  EXPECT_EQ(seen["shellAtStart"], "object");
  EXPECT_EQ(seen["frozen"], true);
  json answers = seen["answers"];
  // This is an ASSERT so that the indexing below never reads past a short list.
  ASSERT_EQ(answers.size(), 9u) << seen;
  EXPECT_TRUE(answers[0].contains("value") && answers[0]["value"].is_string()) << answers[0];
  EXPECT_EQ(answers[1], json({{"isArray", true}, {"empty", false}}));
  EXPECT_EQ(answers[2], json({{"error", "command licences not found"}}));
  EXPECT_EQ(answers[3], json({{"error", "command open_link needs the argument url"}}));
  EXPECT_EQ(answers[4], json({{"error", "command open_link: the argument url must be a text"}}));
  EXPECT_EQ(answers[5], json({{"error", "the args of a call must be an object"}}));
  // A raw post that is not JSON still resolves, with a JSON answer whose ok is false; only ok is
  // pinned here, not its error text.
  EXPECT_EQ(answers[6]["value"]["ok"], false);
  // new Array(50001).join('[') yields 50000 brackets, far past the 64-level limit, and the refusal
  // arrives as a resolved {ok:false} answer, not as a rejection.
  EXPECT_EQ(answers[7]["value"],
            json({{"ok", false}, {"error", "not a call: values may nest at most 64 levels deep"}}));
  EXPECT_EQ(answers[8], json({{"error", "not a call: a call may be at most 1 MiB of JSON text"}}));
  // Checks that no text containing "open " reached the launcher's stderr during the failed
  // open_link calls.
  EXPECT_EQ(launcher.stderr_text().find("open "), std::string::npos);
}

// pick_disc is invoked first and stays pending while its file dialog is open. snapshot starts 300
// ms later and must answer before the dialog is dismissed. The second report waits on picked, so
// it only comes after Escape.
TEST_F(WindowTest, AWorkerCommandWaitingOnTheFileDialogBlocksNoWindowCommand) {
  LauncherProcess launcher(test_page(R"(
var shell = window.__VKT_SHELL__;
var picked = settle(shell.invoke('pick_disc'));
setTimeout(function () {
  settle(shell.invoke('snapshot')).then(function (answer) {
    report({snapshot: answer.value !== undefined && typeof answer.value.version === 'string'});
    return picked;
  }).then(function (answer) { report({picked: answer}); });
}, 300);
)"));
  Window window = wait_for_window();
  // This report arrives while pick_disc's dialog is still open.
  EXPECT_EQ(launcher.report(), json({{"snapshot", true}}));

  const std::string title = "Choose your Velmoor Torvane (USA) disc image";
  auto dialog = x.wait_for_window(title, std::chrono::seconds(10));
  ASSERT_TRUE(dialog) << launcher.stderr_text();
  // The dialog gets the focus, and the test waits, so the Escape below goes to the dialog and not
  // to the launcher window.
  x.focus(*dialog);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  x.key("Escape");
  // Cancelling resolves pick_disc with null rather than rejecting it.
  EXPECT_EQ(launcher.report(), json({{"picked", {{"value", nullptr}}}}));
  EXPECT_EQ(x.count_windows(title), 0);
  (void)window;
}

TEST_F(WindowTest, TheDragRegionMovesTheWindowButItsControlsStayControls) {
  LauncherProcess launcher(test_page(R"(
document.getElementById('button').addEventListener('click', function () {
  report('button clicked');
});
// The bridge's own listener has asked for the move before this one runs.
document.getElementById('bar').addEventListener('mousedown', function (event) {
  if (event.target.id === 'bar') report('bar pressed');
});
report('ready');
)"));
  Window window = wait_for_window();
  ASSERT_EQ(launcher.report(), "ready");
  Rect before = x.geometry(window);

  // A press on the button inside the bar is the button's.
  x.click(before.x + 440, before.y + 30);
  EXPECT_EQ(launcher.report(), "button clicked");
  EXPECT_EQ(x.geometry(window).x, before.x);

  // The button spans x 400 to 480 inside the 960 × 60 bar, so x = 100 and y = 30 land on the bar
  // itself.
  x.move_pointer(before.x + 100, before.y + 30);
  x.press(true);
  ASSERT_EQ(launcher.report(), "bar pressed");
  // Ten steps of (8, 5) move the pointer 80 right and 50 down in all. The pauses let each motion
  // arrive as its own event.
  for (int step = 1; step <= 10; ++step) {
    x.move_pointer(before.x + 100 + 8 * step, before.y + 30 + 5 * step);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  x.press(false);
  Rect after = x.geometry(window);
  // The test polls for up to 100 × 20 ms = 2 s, because the window may settle after the button is
  // released.
  for (int i = 0; i < 100 && (std::abs(after.x - before.x - 80) > 10 ||
                              std::abs(after.y - before.y - 50) > 10);
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    after = x.geometry(window);
  }
  EXPECT_NEAR(after.x - before.x, 80, 10);
  EXPECT_NEAR(after.y - before.y, 50, 10);
}

TEST_F(WindowTest, ThePageMinimizesAndClosesItsWindow) {
  LauncherProcess launcher(test_page(R"(
var shell = window.__VKT_SHELL__;
shell.window.minimize().then(function (value) {
  report({minimized: value});
  setTimeout(function () { shell.window.close(); }, 300);
});
)"));
  Window window = wait_for_window();
  // The report is {minimized: null} because the promise resolves with null; an undefined value
  // would drop the key from the JSON.
  EXPECT_EQ(launcher.report(), json({{"minimized", nullptr}}));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The minimize request is a client message to the root window, which the test's own connection
  // collects; exactly one is counted for this window.
  EXPECT_EQ(x.take_minimize_requests(window), 1);
  // shell.window.close() ends the launcher with exit code 0.
  EXPECT_EQ(launcher.wait(), 0);
}

}  // namespace
}  // namespace vkt::test
