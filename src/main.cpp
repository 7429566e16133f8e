// Argument handling only: start-up, then the direct start, the headless host or the window.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/app.hpp"
#include "launcher/direct_start.hpp"
#include "launcher/startup.hpp"
#include "platform/process.hpp"
#include "shell/stdio/stdio_host.hpp"
#include "update/trial.hpp"
#ifdef VKT_HAS_GTK
#include "shell/gtk/window.hpp"
#endif

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  vkt::Arguments arguments = vkt::read_arguments(args);

  // Never destroyed: the game's watcher thread may outlive the window or the input.
  auto* app = new vkt::App();
  vkt::start_up(*app);
  // Start-up put back the version before a new build whose trial was cut short, and this program
  // was that build: the version put back starts instead.
  if (app->restart) {
    std::vector<std::string> again(args.begin(), args.end());
    if (vkt::platform::spawn(*app->restart, again, {}, {})) {
      std::fflush(stdout);
      std::fflush(stderr);
      std::_Exit(0);
    }
  }

  if (arguments.play) {
    // Ends without running static destructors: an abandoned update check may still be running.
    if (auto code = vkt::direct_start(*app)) {
      std::fflush(stdout);
      std::fflush(stderr);
      std::_Exit(*code);
    }
  }

  int code = 0;
  if (arguments.stdio) {
    // The host is up: a new build on trial has started.
    vkt::update::report_started();
    code = vkt::run_stdio_host(*app);
  } else {
#ifdef VKT_HAS_GTK
    if (auto shown = vkt::run_window(*app); !shown) {
      std::fprintf(stderr, "the launcher window: %s\n", shown.error().c_str());
      code = 1;
    }
#elif defined(_WIN32)
    std::fprintf(stderr,
                 "the launcher window: the Windows build has no window: it needs WebView2 (use "
                 "--stdio)\n");
    code = 1;
#else
    std::fprintf(stderr, "the launcher window: this build has no window (use --stdio)\n");
    code = 1;
#endif
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // Threads of a running game's watcher may still be alive; the game itself keeps running.
  std::_Exit(code);
}
