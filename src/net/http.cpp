// The parts of the HTTP client that need no system's network library.
#include "net/http.hpp"

#include <string>
#include <utility>

namespace vkt::net {

// Names must be non-empty and hold no colon, CR, LF, space or tab, and name and value together
// must hold no CR, LF or NUL, so {"X Y", "1"} fails on its space.
bool sendable_header(const std::pair<std::string, std::string>& header) {
  const auto& [name, value] = header;
  if (name.empty() || name.find_first_of(":\r\n \t", 0) != std::string::npos) return false;
  for (char c : name + value) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

std::expected<std::string, HttpError> get_text(const std::string& url, bool json,
                                               const HttpOptions& options) {
  Request request;
  request.json = json;
  // Hands the work to the full overload with no extra headers and keeps only the body.
  auto answer = get_text(url, request, options);
  if (!answer) return std::unexpected(answer.error());
  return std::move(answer->body);
}

std::expected<TextAnswer, HttpError> get_text(const std::string& url, const Request& base,
                                              const HttpOptions& options) {
  std::string body;
  bool too_long = false;
  Request request;
  request.json = base.json;
  request.headers = base.headers;
  // A Content-Length above kMaxTextAnswer stops the request before any body byte arrives; when the
  // length is missing, on_data does the check instead.
  request.on_response = [&too_long](const Response& response) {
    too_long = response.content_length && *response.content_length > kMaxTextAnswer;
    return !too_long;
  };
  request.on_data = [&body, &too_long](std::span<const char> piece) {
    // Compared against the room left, so body.size() never passes the limit: with 10 bytes of room
    // left, an 11-byte piece stops the request.
    too_long = piece.size() > kMaxTextAnswer - body.size();
    if (too_long) return false;
    body.append(piece.data(), piece.size());
    return true;
  };
  auto answer = get(url, request, options);
  // Checked before the error, because the stop comes back as a "stopped by the receiver" failure
  // that must read as BadAnswer instead.
  if (too_long) {
    return std::unexpected(
        HttpError{Kind::BadAnswer, 0,
                  "the answer is longer than " + std::to_string(kMaxTextAnswer) + " bytes", true});
  }
  if (!answer) return std::unexpected(answer.error());
  return TextAnswer{std::move(*answer), std::move(body)};
}

}  // namespace vkt::net
