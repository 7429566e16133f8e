// The launcher window: a GTK 3 window without a system title bar holding one web view on the
// page. Everything here runs on the GTK main thread.
#include "shell/gtk/window.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "launcher/game.hpp"
#include "platform/process.hpp"
#include "shell/gtk/shell.hpp"

namespace vkt {

namespace shell {
namespace {

// The window's size where the screen holds it, and the smallest at which the page still shows
// every control (its narrow and short layouts, as at 200 % zoom of the full size).
constexpr int kWidth = 960;
constexpr int kHeight = 600;
constexpr int kMinWidth = 480;
constexpr int kMinHeight = 300;
// The band along the edges where a press resizes the window, which has no system frame.
constexpr int kResizeBand = 5;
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

// Building the window and loading the page leave freed heap behind that is not needed again.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) release_free_heap();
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

// A select list of the page, open as a menu of the toolkit's own. The engine's own list shows at
// most a third of the screen's height of choices and scrolls the rest (eight of the nine
// resolutions on a 600-pixel screen); a menu shows every choice that the screen can hold, scrolls
// only past that, and takes the theme's colours as the file dialog does.
struct OptionList {
  WebKitOptionMenu* options;
  GtkWidget* menu;
  gulong close_handler = 0;
  bool done = false;
};

// Ends the list once: the engine hears it closed (after the chosen item, if any, was activated)
// and the menu goes.
gboolean finish_option_list(gpointer data) {
  std::unique_ptr<OptionList> list(static_cast<OptionList*>(data));
  g_signal_handler_disconnect(list->options, list->close_handler);
  webkit_option_menu_close(list->options);
  gtk_widget_destroy(list->menu);
  g_object_unref(list->options);
  return G_SOURCE_REMOVE;
}

void schedule_finish(OptionList* list) {
  if (list->done) return;
  list->done = true;
  // The menu says it is closing before its chosen item activates: finish after both.
  g_idle_add(finish_option_list, list);
}

void on_option_list_deactivate(GtkMenuShell*, gpointer data) {
  schedule_finish(static_cast<OptionList*>(data));
}

// The page closed the list itself (the element went, or the page changed).
void on_option_list_closed(WebKitOptionMenu*, gpointer data) {
  auto* list = static_cast<OptionList*>(data);
  gtk_menu_popdown(GTK_MENU(list->menu));
  schedule_finish(list);
}

void on_option_activate(GtkMenuItem* item, gpointer data) {
  auto* list = static_cast<OptionList*>(data);
  auto index = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "vkt-index"));
  webkit_option_menu_activate_item(list->options, index);
}

gboolean on_show_option_menu(WebKitWebView* view, WebKitOptionMenu* options, GdkEvent* event,
                             GdkRectangle* rectangle, gpointer) {
  auto* list = new OptionList{WEBKIT_OPTION_MENU(g_object_ref(options)), gtk_menu_new()};
  GtkWidget* chosen = nullptr;
  for (guint i = 0; i < webkit_option_menu_get_n_items(options); ++i) {
    WebKitOptionMenuItem* option = webkit_option_menu_get_item(options, i);
    const char* label = webkit_option_menu_item_get_label(option);
    GtkWidget* item = nullptr;
    if (webkit_option_menu_item_is_group_label(option)) {
      item = gtk_menu_item_new_with_label("");
      char* markup = g_markup_printf_escaped("<b>%s</b>", label);
      gtk_label_set_markup(GTK_LABEL(gtk_bin_get_child(GTK_BIN(item))), markup);
      g_free(markup);
      gtk_widget_set_sensitive(item, FALSE);
    } else {
      item = gtk_check_menu_item_new_with_label(label);
      gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(item), TRUE);
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item),
                                     webkit_option_menu_item_is_selected(option));
      gtk_widget_set_sensitive(item, webkit_option_menu_item_is_enabled(option));
      if (webkit_option_menu_item_is_group_child(option)) {
        gtk_widget_set_margin_start(gtk_bin_get_child(GTK_BIN(item)), 12);
      }
      if (webkit_option_menu_item_is_selected(option)) chosen = item;
      g_object_set_data(G_OBJECT(item), "vkt-index", GUINT_TO_POINTER(i));
      g_signal_connect(item, "activate", G_CALLBACK(on_option_activate), list);
    }
    if (const char* tip = webkit_option_menu_item_get_tooltip(option); tip && *tip) {
      gtk_widget_set_tooltip_text(item, tip);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(list->menu), item);
  }
  gtk_widget_show_all(list->menu);
  gtk_widget_set_size_request(list->menu, rectangle->width, -1);
  gtk_menu_attach_to_widget(GTK_MENU(list->menu), GTK_WIDGET(view), nullptr);
  g_signal_connect(list->menu, "deactivate", G_CALLBACK(on_option_list_deactivate), list);
  list->close_handler = g_signal_connect(options, "close", G_CALLBACK(on_option_list_closed), list);
  // Below the list's box, else above it, else slid to fit the screen.
  gtk_menu_popup_at_rect(GTK_MENU(list->menu), gtk_widget_get_window(GTK_WIDGET(view)), rectangle,
                         GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, event);
  if (chosen != nullptr) gtk_menu_shell_select_item(GTK_MENU_SHELL(list->menu), chosen);
  return TRUE;
}

// The edge or corner whose resize band holds this point of the view, if any.
std::optional<GdkWindowEdge> edge_at(GtkWidget* view, double x, double y) {
  int width = gtk_widget_get_allocated_width(view);
  int height = gtk_widget_get_allocated_height(view);
  int column = x < kResizeBand ? 0 : x >= width - kResizeBand ? 2 : 1;
  int row = y < kResizeBand ? 0 : y >= height - kResizeBand ? 2 : 1;
  static constexpr GdkWindowEdge kEdges[3][3] = {
      {GDK_WINDOW_EDGE_NORTH_WEST, GDK_WINDOW_EDGE_NORTH, GDK_WINDOW_EDGE_NORTH_EAST},
      {GDK_WINDOW_EDGE_WEST, GDK_WINDOW_EDGE_WEST, GDK_WINDOW_EDGE_EAST},
      {GDK_WINDOW_EDGE_SOUTH_WEST, GDK_WINDOW_EDGE_SOUTH, GDK_WINDOW_EDGE_SOUTH_EAST},
  };
  if (row == 1 && column == 1) return std::nullopt;
  return kEdges[row][column];
}

const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH:
      return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    case GDK_WINDOW_EDGE_EAST:
      return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "se-resize";
  }
  return "default";
}

gboolean on_button_press(GtkWidget* view, GdkEventButton* event, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    if (auto edge = edge_at(view, event->x, event->y); edge && shell.window != nullptr) {
      gtk_window_begin_resize_drag(shell.window, *edge, static_cast<int>(event->button),
                                   static_cast<int>(event->x_root), static_cast<int>(event->y_root),
                                   event->time);
      return TRUE;  // the page never sees a press that resizes
    }
    shell.press = Press{event->x_root, event->y_root, event->time};
  }
  return FALSE;
}

// Over a resize band the pointer shows the resize arrow and the page hears nothing; elsewhere the
// page sets the pointer as it does.
gboolean on_motion(GtkWidget* view, GdkEventMotion* event, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  GdkWindow* shown = gtk_widget_get_window(view);
  std::optional<GdkWindowEdge> edge = edge_at(view, event->x, event->y);
  if (edge == shell.resize_edge) return edge.has_value();
  shell.resize_edge = edge;
  GdkCursor* cursor =
      edge ? gdk_cursor_new_from_name(gdk_window_get_display(shown), cursor_name(*edge)) : nullptr;
  gdk_window_set_cursor(shown, cursor);
  if (cursor != nullptr) g_object_unref(cursor);
  return edge.has_value();
}

// Minimized (by the player, or for a game run): the memory the engine and this process can do
// without until the window comes back.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) &&
      (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED)) {
    give_back_memory(shell);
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

  // A small local page: drawn without the GPU (the engine's GL compositing costs its web process
  // about 65 MiB, and the page has nothing it would speed up), no cache of pages left behind (it
  // never navigates), no media or WebGL.
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, "hardware-acceleration-policy",
      WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, "enable-page-cache", FALSE, "enable-webgl", FALSE,
      "enable-webaudio", FALSE, "enable-media", FALSE, nullptr);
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
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &shell);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), &shell);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &shell);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), &shell);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), &shell);
  g_signal_connect(view, "show-option-menu", G_CALLBACK(on_show_option_menu), &shell);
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

// The window's first place and size: the full size where the monitor's work area (the screen
// less its panels) holds it, else as much of it as the work area holds, centred in it. The
// smallest size the player may make is the page's smallest, or the work area where that is less.
struct Placement {
  GdkRectangle frame;
  int min_width;
  int min_height;
};

Placement place(GdkRectangle area) {
  Placement placement{};
  placement.frame.width = std::min(kWidth, area.width);
  placement.frame.height = std::min(kHeight, area.height);
  placement.frame.x = area.x + (area.width - placement.frame.width) / 2;
  placement.frame.y = area.y + (area.height - placement.frame.height) / 2;
  placement.min_width = std::min(kMinWidth, placement.frame.width);
  placement.min_height = std::min(kMinHeight, placement.frame.height);
  return placement;
}

// The work area of the monitor the window opens on: the primary one, else the first.
std::optional<GdkRectangle> work_area() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  if (area.width <= 0 || area.height <= 0) return std::nullopt;
  return area;
}

}  // namespace

void minimize(Shell& shell) {
  if (shell.window == nullptr) return;
  gtk_window_iconify(shell.window);
  // Without a window manager the request does nothing and no state change comes: the memory
  // goes back all the same, as the launcher now waits.
  give_back_memory(shell);
}

void give_back_memory(Shell& shell) {
  if (shell.view == nullptr) return;
  // The page's files and decoded resources are read again from the program when needed.
  webkit_web_context_clear_cache(webkit_web_view_get_context(shell.view));
  release_free_heap();
}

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
  // The page is dark: the toolkit's parts over it (its select lists, the file dialog) take the
  // theme's dark variant rather than white boxes. Set before any widget exists.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

  shell::prefer_shared_memory_frames();
  shell::interpret_scripts();
  // Never destroyed: worker threads and a game's watcher may still reach it as the process ends.
  auto* shell = new shell::Shell(app);
  shell->services = &shell::make_services(*shell);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Velmoor Quenra");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  if (std::optional<GdkRectangle> area = shell::work_area()) {
    shell::Placement placement = shell::place(*area);
    gtk_window_set_default_size(GTK_WINDOW(window), placement.frame.width, placement.frame.height);
    gtk_widget_set_size_request(window, placement.min_width, placement.min_height);
    gtk_window_move(GTK_WINDOW(window), placement.frame.x, placement.frame.y);
  } else {
    gtk_window_set_default_size(GTK_WINDOW(window), shell::kWidth, shell::kHeight);
    gtk_widget_set_size_request(window, shell::kMinWidth, shell::kMinHeight);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  }
  shell::set_icon(GTK_WINDOW(window));

  WebKitWebView* view = shell::make_view(*shell);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  shell->window = GTK_WINDOW(window);
  shell->view = view;
  shell->window_alive = true;

  g_signal_connect(window, "window-state-event", G_CALLBACK(shell::on_window_state), shell);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(shell::on_focus_in), shell);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(shell::on_focus_out), shell);
  g_signal_connect(window, "destroy", G_CALLBACK(shell::on_destroy), shell);

  webkit_web_view_load_uri(view, std::string(shell::kStartPage).c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return {};
}

}  // namespace vkt
