// Hooks for the window tests, compiled in only when VKT_WINDOW_TEST_HOOKS is defined (the
// launcher built for the tests): VKT_TEST_PAGE_DIR puts files in front of the page's own,
// VKT_TEST_SCRIPT adds a script at the end of the document, and a page's {"test": text}
// message is written to standard error as "test: text".
#include <cstdio>
#include <string>

#include "platform/env.hpp"
#include "platform/files.hpp"
#include "shell/gtk/shell.hpp"

namespace vkt::shell {

#ifdef VKT_WINDOW_TEST_HOOKS

std::optional<std::filesystem::path> test_page_dir() {
  auto dir = platform::get_env("VKT_TEST_PAGE_DIR");
  if (!dir || dir->empty()) return std::nullopt;
  return std::filesystem::path(*dir);
}

void add_test_script(WebKitUserContentManager* content) {
  auto path = platform::get_env("VKT_TEST_SCRIPT");
  if (!path || path->empty()) return;
  std::string text = platform::read_file(*path).value_or("");
  WebKitUserScript* script =
      webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

bool handle_test_message(const json& message) {
  auto it = message.find("test");
  if (it == message.end()) return false;
  std::string line = "test: " + (it->is_string() ? it->get<std::string>() : dump(*it)) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return true;
}

#else

std::optional<std::filesystem::path> test_page_dir() {
  return std::nullopt;
}
void add_test_script(WebKitUserContentManager*) {}
bool handle_test_message(const json&) {
  return false;
}

#endif

}  // namespace vkt::shell
