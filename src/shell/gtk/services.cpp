// What the command table gets from the window: events into the page, the file dialog, the
// opener and the window operations. Callable from any thread; GTK is touched on the main thread.
#include <future>
#include <memory>
#include <string>

#include "launcher/envelope.hpp"
#include "shell/gtk/shell.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace vkt::shell {

namespace {

using PathAnswer = std::optional<std::filesystem::path>;

// The time to stamp a request for the focus with. When the game ends it has had the focus since
// the player's last input in the launcher, and X refuses a focus request stamped with a time
// before the last change of focus; the server's time now is what the window's return stands for.
guint32 focus_time(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window));
  if (shown != nullptr && GDK_IS_X11_WINDOW(shown)) return gdk_x11_get_server_time(shown);
#endif
  return GDK_CURRENT_TIME;
}

// "*.[iI][sS][oO]": the dialog's filter matches the extension in any letter case.
std::string any_case_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += g_ascii_tolower(c);
      pattern += g_ascii_toupper(c);
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      pattern += '\\';
      pattern += c;
    } else {
      pattern += c;
    }
  }
  return pattern;
}

struct Dialog {
  GtkFileChooserNative* native;
  std::function<void(PathAnswer)> done;
};

void on_dialog_response(GtkNativeDialog*, int response, gpointer data) {
  std::unique_ptr<Dialog> dialog(static_cast<Dialog*>(data));
  PathAnswer chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    // Null when the choice is not a local file: then nothing was chosen that we can open.
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog->native))) {
      chosen = std::filesystem::path(name);
      g_free(name);
    }
  }
  g_object_unref(dialog->native);
  dialog->done(std::move(chosen));
}

// Main thread: shows the dialog and calls `done` with the answer when it closes.
void show_dialog(Shell& shell, const std::string& title, const std::string& filter_name,
                 const std::string& pattern, std::function<void(PathAnswer)> done) {
  if (shell.window == nullptr) {
    done(std::nullopt);
    return;
  }
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      title.c_str(), shell.window, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(native), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(native), FALSE);
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, filter_name.c_str());
  gtk_file_filter_add_pattern(filter, pattern.c_str());
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(native), filter);  // takes the filter
  auto* dialog = new Dialog{native, std::move(done)};
  g_signal_connect(native, "response", G_CALLBACK(on_dialog_response), dialog);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

std::string script_for_event(std::string_view event, const json& payload) {
  return "window.__VKT_SHELL__&&window.__VKT_SHELL__.__deliver(" + event_text(event, payload) +
         ");";
}

class GtkServices final : public Services {
 public:
  explicit GtkServices(Shell& shell) : shell_(shell) {}

  void emit(std::string_view event, const json& payload) override {
    // Posted even from the main thread, so that events keep the order in which they were sent.
    shell_.main_loop.post([this, script = script_for_event(event, payload)] {
      if (shell_.view == nullptr) return;
      webkit_web_view_evaluate_javascript(shell_.view, script.c_str(), -1, nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    });
  }

  PathAnswer pick_file(std::string_view title, std::string_view filter_name,
                       std::string_view extension, const json&) override {
    std::string t(title), f(filter_name), pattern = any_case_pattern(extension);
    if (MainLoop::on_main_thread()) {
      // A nested loop keeps the window drawing while the dialog is open.
      GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
      PathAnswer answer;
      show_dialog(shell_, t, f, pattern, [&](PathAnswer chosen) {
        answer = std::move(chosen);
        g_main_loop_quit(loop);
      });
      if (shell_.window != nullptr) g_main_loop_run(loop);
      g_main_loop_unref(loop);
      return answer;
    }
    auto promise = std::make_shared<std::promise<PathAnswer>>();
    std::future<PathAnswer> future = promise->get_future();
    shell_.main_loop.post([this, t, f, pattern, promise] {
      show_dialog(shell_, t, f, pattern,
                  [promise](PathAnswer chosen) { promise->set_value(std::move(chosen)); });
    });
    return future.get();
  }

  std::expected<void, std::string> open(std::string_view target) override {
    std::string text(target);
    std::string uri;
    char* scheme = g_uri_parse_scheme(text.c_str());
    bool web = scheme != nullptr && (g_ascii_strcasecmp(scheme, "http") == 0 ||
                                     g_ascii_strcasecmp(scheme, "https") == 0);
    g_free(scheme);
    if (web) {
      uri = text;
    } else {
      // Anything else is a folder or file of this machine, opened through its file:// address.
      GFile* file = g_file_new_for_path(text.c_str());
      char* file_uri = g_file_get_uri(file);
      uri = file_uri;
      g_free(file_uri);
      g_object_unref(file);
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
      std::string message = error ? error->message : "can't open " + text;
      if (error) g_error_free(error);
      return std::unexpected(message);
    }
    return {};
  }

  void window(WindowOp op) override {
    shell_.main_loop.run_or_post([this, op] {
      GtkWindow* window = shell_.window;
      if (window == nullptr) return;
      switch (op) {
        case WindowOp::show:
          gtk_widget_show(GTK_WIDGET(window));
          break;
        case WindowOp::minimize:
          minimize(shell_);
          break;
        case WindowOp::unminimize:
          gtk_window_deiconify(window);
          break;
        case WindowOp::focus:
          gtk_window_present_with_time(window, focus_time(window));
          break;
      }
    });
  }

  bool has_window() override { return shell_.window_alive.load(); }

 private:
  Shell& shell_;
};

}  // namespace

Services& make_services(Shell& shell) {
  // Never destroyed, like the shell: a game's watcher may still call it as the process ends.
  return *new GtkServices(shell);
}

}  // namespace vkt::shell
