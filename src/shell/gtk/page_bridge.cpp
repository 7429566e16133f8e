// The page's calls: one script message handler with replies. Window-thread commands run here on
// the main thread in arrival order; worker commands run on the pool and answer through the main
// loop. Every message gets exactly one answer.
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "launcher/envelope.hpp"
#include "shell/gtk/embedded_files.hpp"
#include "shell/gtk/shell.hpp"

namespace vkt::shell {

namespace {

constexpr const char* kHandlerName = "vkt";

// An answer on its way back to the page; main thread only.
class Reply {
 public:
  Reply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  Reply(Reply&& other) noexcept
      : reply_(std::exchange(other.reply_, nullptr)),
        context_(std::exchange(other.context_, nullptr)) {}
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  Reply& operator=(Reply&&) = delete;
  ~Reply() {
    if (reply_) webkit_script_message_reply_unref(reply_);
    if (context_) g_object_unref(context_);
  }

  void send(const std::string& text) {
    JSCValue* value = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

void window_request(Shell& shell, const std::string& op) {
  if (shell.window == nullptr) return;
  if (op == "minimize") {
    minimize(shell);
  } else if (op == "close") {
    // Closing ends the launcher at once: the main loop stops and the process exits.
    gtk_widget_destroy(GTK_WIDGET(shell.window));
  } else if (op == "startDrag" && shell.press) {
    gtk_window_begin_move_drag(shell.window, GDK_BUTTON_PRIMARY,
                               static_cast<int>(shell.press->x_root),
                               static_cast<int>(shell.press->y_root), shell.press->time);
  }
}

// What a message gets: its answer text at once, or a worker call whose answer comes later.
using Handled = std::variant<std::string, Call>;

Handled handle(Shell& shell, std::string_view text) {
  auto message = read_message(text, Ids::none);
  if (!message) return std::move(message.error());
  if (auto op = message->is_object() ? message->find("window") : message->end();
      op != message->end()) {
    const auto* name = op->get_ptr<const std::string*>();
    if (name == nullptr || (*name != "minimize" && *name != "close" && *name != "startDrag")) {
      return answer_text(std::nullopt, std::unexpected("not a window operation: " + dump(*op)));
    }
    window_request(shell, *name);
    return answer_text(std::nullopt, json(nullptr));
  }
  if (handle_test_message(*message)) return answer_text(std::nullopt, json(nullptr));

  auto call = read_call(*message, Ids::none);
  if (!call) return std::move(call.error());
  if (call->command->runs == Runs::window) return run_call(*call, shell.app, *shell.services);
  return std::move(*call);
}

// The reply lives on the main thread: the worker only carries it back through the main loop, where
// it is sent and let go.
void answer_from_worker(Shell& shell, Call call, Reply reply) {
  auto pending = std::make_shared<Reply>(std::move(reply));
  WorkerPool& pool = call.command->runs == Runs::saves ? shell.saves : shell.workers;
  pool.submit([&shell, call = std::move(call), pending = std::move(pending)]() mutable {
    std::string answer = run_call(call, shell.app, *shell.services);
    shell.main_loop.post(
        [pending = std::move(pending), answer = std::move(answer)] { pending->send(answer); });
  });
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* raw,
                    gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  Reply reply(raw, jsc_value_get_context(value));
  // Only the launcher's own page may call: navigation elsewhere is refused, and this holds even
  // if some address slipped through.
  const char* uri = shell.view ? webkit_web_view_get_uri(shell.view) : nullptr;
  if (uri == nullptr || !in_origin(uri)) {
    reply.send(answer_text(std::nullopt,
                           std::unexpected("calls are only taken from the launcher's own page")));
    return TRUE;
  }
  std::string text;
  if (jsc_value_is_string(value)) {
    char* chars = jsc_value_to_string(value);
    if (chars) text = chars;
    g_free(chars);
  }
  Handled handled;
  try {
    handled = handle(shell, text);
  } catch (const std::exception& e) {
    handled = answer_text(std::nullopt, std::unexpected(std::string(e.what())));
  }
  if (auto* call = std::get_if<Call>(&handled)) {
    answer_from_worker(shell, std::move(*call), std::move(reply));
  } else {
    reply.send(std::get<std::string>(handled));
  }
  return TRUE;
}

}  // namespace

void install_bridge(Shell& shell, WebKitUserContentManager* content) {
  g_signal_connect(content, "script-message-with-reply-received::vkt", G_CALLBACK(on_message),
                   &shell);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName,
                                                                         nullptr);
  const EmbeddedFile* script = find_file(shell_scripts(), "page_bridge.js");
  std::string source(script->text());
  // Only the launcher's own page gets the bridge.
  const char* allow[] = {"vkt://app/*", nullptr};
  WebKitUserScript* user_script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  add_test_script(content);
}

}  // namespace vkt::shell
