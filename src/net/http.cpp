// The parts of the HTTP client that need no system's network library.
#include "net/http.hpp"

#include <string>

namespace vkt::net {

std::expected<std::string, HttpError> get_text(const std::string& url, bool json,
                                               const HttpOptions& options) {
  std::string body;
  bool too_long = false;
  Request request;
  request.json = json;
  request.on_response = [&too_long](const Response& response) {
    too_long = response.content_length && *response.content_length > kMaxTextAnswer;
    return !too_long;
  };
  request.on_data = [&body, &too_long](std::span<const char> piece) {
    too_long = piece.size() > kMaxTextAnswer - body.size();
    if (too_long) return false;
    body.append(piece.data(), piece.size());
    return true;
  };
  auto answer = get(url, request, options);
  if (too_long) {
    return std::unexpected(
        HttpError{Kind::BadAnswer, 0,
                  "the answer is longer than " + std::to_string(kMaxTextAnswer) + " bytes", true});
  }
  if (!answer) return std::unexpected(answer.error());
  return body;
}

}  // namespace vkt::net
