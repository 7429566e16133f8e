// The window shell's state, shared by the window, the page's scheme, the IPC handler and the
// services. Created and torn down on the GTK main thread; the members marked so are read from
// worker threads too.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

#include "launcher/app.hpp"
#include "launcher/services.hpp"
#include "shell/gtk/compat.hpp"
#include "shell/gtk/main_loop.hpp"
#include "shell/gtk/worker_pool.hpp"

namespace vkt::shell {

// The page's origin and the address the window opens.
inline constexpr std::string_view kScheme = "vkt";
inline constexpr std::string_view kOrigin = "vkt://app";
inline constexpr std::string_view kStartPage = "vkt://app/index.html";

// The page loads nothing from outside the program; its calls go through the script message
// handler, which needs no address, so the IPC origin is the page's own.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "font-src 'self'; connect-src 'self' ipc: vkt://app";

// The last primary-button press on the page: where a window move starts from.
struct Press {
  double x_root = 0;
  double y_root = 0;
  unsigned time = 0;
};

struct Shell {
  explicit Shell(App& app_state) : app(app_state) {}

  App& app;
  Services* services = nullptr;
  MainLoop main_loop;
  WorkerPool workers{8};
  WorkerPool saves{1};  // one thread: saves run in arrival order

  // Main thread only; null once the window is gone.
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::optional<Press> press;
  std::optional<GdkWindowEdge> resize_edge;  // the resize band under the pointer, if any
  int crashes = 0;

  std::atomic<bool> window_alive{false};  // any thread
};

// True when the address lies in the page's own origin ("vkt://app/...").
bool in_origin(std::string_view uri);

// The page's path for an address of its origin ("" for anything else): "index.html" for
// "vkt://app/index.html?x#y"; "index.html" also for the origin itself.
std::string page_path(std::string_view uri);

// True when the page's scheme serves a file at that address.
bool serves(std::string_view uri);

// Registers the vkt scheme with the web context: secure, CORS-enabled, serving the page files.
void register_page_scheme(WebKitWebContext* context);

// Registers the IPC handler on the view's content manager and injects the page bridge.
void install_bridge(Shell& shell, WebKitUserContentManager* content);

// Minimizes the window and gives back the memory the launcher can do without while it waits.
void minimize(Shell& shell);
void give_back_memory(Shell& shell);

// The Services the command table gets from this shell.
Services& make_services(Shell& shell);

// Test builds only (no-ops elsewhere): the folder whose files replace the page's, an extra
// script injected at the end of the document, and whether a page may write to standard error.
std::optional<std::filesystem::path> test_page_dir();
void add_test_script(WebKitUserContentManager* content);
bool handle_test_message(const json& message);

}  // namespace vkt::shell
