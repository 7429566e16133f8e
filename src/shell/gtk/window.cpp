// The launcher window: a GTK 3 window without a system title bar holding one web view on the
// page. Everything here runs on the GTK main thread.
#include "shell/gtk/window.hpp"

#include <string>

#include "launcher/game.hpp"
#include "platform/process.hpp"
#include "shell/gtk/shell.hpp"

namespace vkt {

namespace shell {
namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 600;
constexpr int kMaxReloads = 3;

// Only the page's own files may be shown; every other address, a missing file of the page (which
// would replace the page with nothing) and every new window are refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri == nullptr || !serves(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;  // the default: use
}

// A failed load keeps what is shown instead of the engine's error page.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer) {
  return TRUE;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

// A crashed page would leave a window without its own title bar, so without a close button.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                               gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (++shell.crashes > kMaxReloads) return;
  webkit_web_view_load_uri(view, std::string(kStartPage).c_str());
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    shell.press = Press{event->x_root, event->y_root, event->time};
  }
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  on_focus_change(shell.app, true, *shell.services);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  on_focus_change(shell.app, false, *shell.services);
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  shell.window_alive = false;
  shell.window = nullptr;
  shell.view = nullptr;
  gtk_main_quit();
}

WebKitWebView* make_view(Shell& shell) {
  WebKitWebContext* context = webkit_web_context_new_ephemeral();  // nothing kept on disk
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_page_scheme(context);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  install_bridge(shell, content);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, nullptr);
  turn_off_preconnects(settings);
#ifdef VKT_WINDOW_TEST_HOOKS
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif
  std::string policy(kContentSecurityPolicy);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, "settings",
      settings, "default-content-security-policy", policy.c_str(), nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);

  // The page draws on this colour, so nothing flashes white before it loads.
  GdkRGBA background{0x13 / 255.0, 0x0e / 255.0, 0x25 / 255.0, 1.0};
  webkit_web_view_set_background_color(view, &background);

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &shell);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), &shell);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &shell);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), &shell);
  return view;
}

// An installed copy has its icon beside the launcher; a build shows the theme's icon, if any.
void set_icon(GtkWindow* window) {
  if (auto exe = platform::executable_path()) {
    std::filesystem::path icon = exe->parent_path() / "velmoor-quenra.svg";
    std::error_code error;
    if (std::filesystem::is_regular_file(icon, error) &&
        gtk_window_set_icon_from_file(window, icon.c_str(), nullptr)) {
      return;
    }
  }
  gtk_window_set_icon_name(window, "velmoor-quenra");
}

}  // namespace
}  // namespace shell

std::expected<void, std::string> run_window(App& app) {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    const char* wayland = g_getenv("WAYLAND_DISPLAY");
    if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) {
      return std::unexpected("no display to open the window on (DISPLAY is not set)");
    }
    return std::unexpected("can't open the display " +
                           std::string(display && *display ? display : wayland));
  }
  g_set_prgname("velmoor-quenra");
  g_set_application_name("Velmoor Quenra");

  // Never destroyed: worker threads and a game's watcher may still reach it as the process ends.
  auto* shell = new shell::Shell(app);
  shell->services = &shell::make_services(*shell);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Velmoor Quenra");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), shell::kWidth, shell::kHeight);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  shell::set_icon(GTK_WINDOW(window));
  gtk_widget_set_size_request(window, shell::kWidth, shell::kHeight);

  WebKitWebView* view = shell::make_view(*shell);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  shell->window = GTK_WINDOW(window);
  shell->view = view;
  shell->window_alive = true;

  g_signal_connect(window, "focus-in-event", G_CALLBACK(shell::on_focus_in), shell);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(shell::on_focus_out), shell);
  g_signal_connect(window, "destroy", G_CALLBACK(shell::on_destroy), shell);

  webkit_web_view_load_uri(view, std::string(shell::kStartPage).c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return {};
}

}  // namespace vkt
