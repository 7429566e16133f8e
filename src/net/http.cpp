// The parts of the HTTP client that need no system's network library.
#include "net/http.hpp"

namespace vkt::net {

std::expected<std::string, HttpError> get_text(const std::string& url, bool json,
                                               const HttpOptions& options) {
  std::string body;
  Request request;
  request.json = json;
  request.on_data = [&body](std::span<const char> piece) {
    body.append(piece.data(), piece.size());
    return true;
  };
  auto answer = get(url, request, options);
  if (!answer) return std::unexpected(answer.error());
  return body;
}

}  // namespace vkt::net
