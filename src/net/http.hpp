// The launcher's one HTTP client, used by the update check, the download and the server status.
// Every request is a GET: http or https only, user agent "VelmoorQuenra-launcher/<version>", 6 s
// to connect (name resolution included), a read that waits 20 s fails, at most 5 redirects (to
// http or https addresses only), certificates always verified. Any thread may call these; each
// request blocks its caller.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "net/failure.hpp"

namespace vkt::net {

struct HttpOptions {
  // Certificates to trust instead of the system's; tests name their own authority here.
  // Verification itself is never switched off.
  std::optional<std::filesystem::path> ca_file;
};

// A request that got no usable answer: its kind (with the status for Http), the client's error
// text, and whether the answer's body had begun to arrive.
struct HttpError {
  Kind kind = Kind::Other;
  int status = 0;
  std::string text;
  bool reading = false;
};

// The answer's status and headers (names lower-cased; a repeated header keeps its last value).
struct Response {
  int status = 0;
  std::map<std::string, std::string> headers;
  std::optional<std::uint64_t> content_length;
};

struct Request {
  bool json = false;  // adds Accept: application/json
  // More headers to send, as name and value (Range, If-None-Match...). They go with every hop of
  // the redirects. A name or value holding a line break fails the request before it is sent.
  std::vector<std::pair<std::string, std::string>> headers;
  // Called once with the final answer's headers, before any body byte; false stops the request.
  std::function<bool(const Response&)> on_response;
  // Called with each piece of the body as it arrives; false stops the request.
  std::function<bool(std::span<const char>)> on_data;
};

// GET `url`. An error status (400 and up) is a failure of kind Http or RateLimited (status_kind),
// with the text "the server answered HTTP <status>". A failure on the way is sorted by
// read_failure_kind; a TLS failure's text begins "TLS handshake: ". When a callback stopped the
// request, the error's text is "stopped by the receiver" and its kind Other; the caller knows
// its own reason.
std::expected<Response, HttpError> get(const std::string& url, const Request& request,
                                       const HttpOptions& options = {});

// The most get_text collects: every JSON answer the launcher reads is a few kilobytes, and a
// server (the race server is the player's setting) must not fill the launcher's memory.
inline constexpr std::size_t kMaxTextAnswer = 4u << 20;

// GET `url` (as JSON when `json`) and collect the body. A body longer than kMaxTextAnswer stops
// the request as soon as its length or its bytes show it, and fails with the kind BadAnswer.
std::expected<std::string, HttpError> get_text(const std::string& url, bool json,
                                               const HttpOptions& options = {});

// A collected answer with its status and headers.
struct TextAnswer {
  Response response;
  std::string body;
};

// The same with the request's json and headers (its callbacks are get_text's own); for callers
// that read the answer's headers or send their own, such as a conditional request whose
// 304 Not Modified has no body.
std::expected<TextAnswer, HttpError> get_text(const std::string& url, const Request& request,
                                              const HttpOptions& options = {});

// Whether a header's name and value can be sent as they are: no line break, no NUL, a name
// without a colon or white space.
bool sendable_header(const std::pair<std::string, std::string>& header);

}  // namespace vkt::net
