// What every window test starts from: a game folder, a private X server and a connection to it,
// and pages of the test's own for the test launcher.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "launcher_process.hpp"
#include "support/temp_dir.hpp"
#include "x_display.hpp"

namespace vkt::test {

inline constexpr const char* kTitle = "Velmoor Quenra";

class WindowTest : public ::testing::Test {
 protected:
  LauncherOptions real_launcher() {
    return {.program = VKT_LAUNCHER_EXE, .game_dir = game.path(), .display = server.name()};
  }

  // The test launcher showing a page whose body runs `script` (the page's own script file, as the
  // policy allows no inline script). report(value) in the script writes a line the test reads.
  LauncherOptions test_page(const std::string& script) {
    write_file(pages / "index.html", R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>test page</title><script src="first.js"></script></head>
<body style="margin:0;background:#1a1430">
<div id="bar" data-vkt-drag-region style="position:fixed;left:0;top:0;width:960px;height:60px;background:#f07c3a">
<button id="button" style="position:absolute;left:400px;top:10px;width:80px;height:40px">b</button></div>
<script src="test.js"></script></body></html>)");
    write_file(pages / "first.js", "window.shellAtStart = typeof window.__VKT_SHELL__;\n");
    write_file(pages / "test.js", std::string(R"(
function report(value) {
  window.webkit.messageHandlers.vkt.postMessage(JSON.stringify({test: value}));
}
function settle(promise) {
  return promise.then(function (value) { return {value: value}; },
                      function (error) { return {error: error}; });
}
)") + script);
    LauncherOptions options{
        .program = VKT_TESTING_LAUNCHER, .game_dir = game.path(), .display = server.name()};
    options.env.push_back({"VKT_TEST_PAGE_DIR", pages.string()});
    return options;
  }

  Window wait_for_window() {
    auto window = x.wait_for_window(kTitle, std::chrono::seconds(20));
    if (!window) throw std::runtime_error("the launcher window did not appear");
    return *window;
  }

  TempDir game;
  TempDir page_dir;
  std::filesystem::path pages = page_dir.path();
  XServer server;
  XDisplay x{server.name()};
};

}  // namespace vkt::test
