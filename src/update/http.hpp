// The launcher's one HTTP client (libcurl) and the failure kinds every fetch is sorted into.
// Any thread may call these; each request uses its own handle and blocks its caller.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vkt::update {

// What went wrong with a fetch, from the most basic (Offline) to the least (Other).
enum class Kind { Offline, TimedOut, Tls, Refused, Cut, Http, BadAnswer, RateLimited, Other };

// The system error behind a failed request, sorted into the kinds the classification needs.
enum class SysError {
  host_unreachable,
  network_unreachable,
  address_not_available,
  network_down,
  would_block,
  timed_out,
  connection_refused,
  connection_reset,
  connection_aborted,
  broken_pipe,
  unexpected_eof,
  other,
};

// How far a request got before it failed.
enum class Stage { resolve, connect, redirect, status_line, headers, reading };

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
  // Called once with the final answer's headers, before any body byte; false stops the request.
  std::function<bool(const Response&)> on_response;
  // Called with each piece of the body as it arrives; false stops the request.
  std::function<bool(std::span<const char>)> on_data;
};

// GET `url`: http or https only, user agent "VelmoorQuenra-launcher/<version>", 6 s to connect
// (name resolution included), a read that waits 20 s fails, at most 5 redirects (to http or https
// addresses only). An error status (400 and up) is a failure of kind Http or RateLimited.
// When a callback stopped the request, the error's text is "stopped by the receiver" and its kind
// Other; the caller knows its own reason.
std::expected<Response, HttpError> get(const std::string& url, const Request& request,
                                       const HttpOptions& options = {});

// GET `url` as JSON and collect the body.
std::expected<std::string, HttpError> get_text(const std::string& url, bool json,
                                               const HttpOptions& options = {});

// The kind of an answer with an error status: 429 and a 403 carrying retry-after or an
// x-ratelimit-remaining of 0 are RateLimited, anything else is Http.
Kind status_kind(int status, const std::map<std::string, std::string>& headers);

// The kind of a failure on the way: the system error (if any), the stage, and the error text
// with ASCII letters lower-cased.
Kind read_failure_kind(std::optional<SysError> error, Stage stage, std::string_view lower_text);

// 0 for Offline up to 8 for Other: the lower, the more basic.
int rank(Kind kind);

// The kind as the log writes it: its name, Http with its status as in Http(404).
std::string kind_name(Kind kind, int status);

// The words of the player's sentence; `them` picks "them" over "it" for Offline.
std::string kind_words(Kind kind, int status, bool them);

std::string lower_ascii(std::string_view text);

}  // namespace vkt::update
