// Serves the page from the files compiled into the program at vkt://app/<path>.
#include <gio/gio.h>

#include <string>

#include "shell/gtk/embedded_files.hpp"
#include "shell/gtk/shell.hpp"

namespace vkt::shell {

namespace {

// Ends the request with a 404 and an empty text/plain body; each caller that misses a path must
// finish the request here, or it is left unanswered.
void finish_not_found(WebKitURISchemeRequest* request) {
  GInputStream* empty = g_memory_input_stream_new();
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
  webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(empty);
}

// Does not take the stream: each caller drops its own reference after this returns.
void finish_with(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size,
                 const char* mime) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  std::string type = mime;
  // Text-like types get a charset, so "text/css" is sent as "text/css; charset=utf-8"; others go
  // as given.
  if (type.starts_with("text/") || type == "application/json" || type == "image/svg+xml") {
    type += "; charset=utf-8";
  }
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // The type is repeated in the HTTP headers beside no-store and nosniff, which ask that the
  // response not be stored and its type not be guessed.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Test builds may put files of their own in front of the page's.
bool serve_test_file(WebKitURISchemeRequest* request, const std::string& path) {
  auto dir = test_page_dir();
  // With no test folder, or any ".." in the path (even inside a name like "a..b"), nothing is
  // served here and the embedded table is used.
  if (!dir || path.find("..") != std::string::npos) return false;
  GFile* file = g_file_new_for_path((*dir / path).c_str());
  GFileInputStream* stream = g_file_read(file, nullptr, nullptr);
  // The size is asked for only once the file has opened; both must succeed for it to be served.
  GFileInfo* info = stream ? g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_SIZE,
                                               G_FILE_QUERY_INFO_NONE, nullptr, nullptr)
                           : nullptr;
  bool served = false;
  if (stream && info) {
    // The type comes from the extension alone; anything but these four goes out as
    // application/octet-stream.
    std::string mime = "application/octet-stream";
    if (path.ends_with(".html")) mime = "text/html";
    if (path.ends_with(".js")) mime = "text/javascript";
    if (path.ends_with(".json")) mime = "application/json";
    if (path.ends_with(".css")) mime = "text/css";
    finish_with(request, G_INPUT_STREAM(stream), g_file_info_get_size(info), mime.c_str());
    served = true;
  }
  // Cleanup runs whether or not the file was served.
  if (info) g_object_unref(info);
  if (stream) g_object_unref(stream);
  g_object_unref(file);
  return served;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = page_path(webkit_uri_scheme_request_get_uri(request));
  if (path.empty()) {
    finish_not_found(request);
    return;
  }
  // A test file with the same path wins over the embedded one.
  if (serve_test_file(request, path)) return;
  const EmbeddedFile* file = find_file(page_files(), path);
  if (file == nullptr) {
    finish_not_found(request);
    return;
  }
  // The bytes are static: the stream borrows them.
  GInputStream* stream = g_memory_input_stream_new_from_data(file->data, file->size, nullptr);
  finish_with(request, stream, static_cast<gint64>(file->size), file->mime);
  g_object_unref(stream);
}

}  // namespace

// Needs the origin followed by "/": with origin O, "O/x" passes, while "O" alone or "Ox/y" does
// not.
bool in_origin(std::string_view uri) {
  std::string prefix = std::string(kOrigin) + "/";
  return uri.starts_with(prefix);
}

std::string page_path(std::string_view uri) {
  if (!in_origin(uri)) return "";
  // "O/lang/en.json?v=2#top" keeps "lang/en.json": the query and fragment are cut, and an empty
  // rest means index.html.
  std::string_view rest = uri.substr(kOrigin.size() + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty()) return "index.html";
  // An escaped "/" is refused, so %2F cannot make a folder separator; a failed decode returns the
  // empty path that callers treat as not found.
  char* unescaped = g_uri_unescape_segment(rest.data(), rest.data() + rest.size(), "/");
  if (unescaped == nullptr) return "";
  std::string path = unescaped;
  g_free(unescaped);
  return path;
}

bool serves(std::string_view uri) {
  std::string path = page_path(uri);
  if (path.empty()) return false;
  // Gives serve's answer without serving; the error_code overload keeps a failing check from
  // throwing and counts it as false.
  if (find_file(page_files(), path) != nullptr) return true;
  auto dir = test_page_dir();
  std::error_code error;
  return dir && path.find("..") == std::string::npos &&
         std::filesystem::is_regular_file(*dir / path, error);
}

void register_page_scheme(WebKitWebContext* context) {
  std::string scheme(kScheme);
  // Each request for the scheme goes to serve, with no user data.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure: the page is a secure context (the gamepad interface needs one). CORS-enabled: the
  // page fetches its own string tables by relative path.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace vkt::shell
