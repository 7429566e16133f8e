/*
 * Sorts a failed fetch into a Kind and turns a Kind into its log name and the player's words.
 * status_kind covers answers that carried an error status, and read_failure_kind covers failures
 * on the way, from an optional system error, the stage reached and the lower-cased error text.
 * kind_name and kind_words then render whichever kind was chosen. No function here keeps state.
 */
#include "net/failure.hpp"

#include "common/text.hpp"

namespace vkt::net {

// Header keys must already be lower-cased, as the HTTP client stores them. A 403 with
// x-ratelimit-remaining " 0 " is rate-limited after trimming, but one with "00" is not.
Kind status_kind(int status, const std::map<std::string, std::string>& headers) {
  if (status == 429) return Kind::RateLimited;
  if (status == 403) {
    if (headers.contains("retry-after")) return Kind::RateLimited;
    auto remaining = headers.find("x-ratelimit-remaining");
    if (remaining != headers.end() && trim_line_space(remaining->second) == "0")
      return Kind::RateLimited;
  }
  return Kind::Http;
}

// The checks run in a fixed order. A system error that decides the kind comes first, then TLS
// words, then the resolve stage, then a cut connection, then a bad-answer stage, then "timed out"
// in the text. For example, timed_out with the text "ssl certificate problem" gives TimedOut,
// while unexpected_eof at stage status_line gives Cut.
Kind read_failure_kind(std::optional<SysError> error, Stage stage, std::string_view lower_text) {
  if (error) {
    switch (*error) {
      case SysError::host_unreachable:
      case SysError::network_unreachable:
      case SysError::address_not_available:
      case SysError::network_down:
        return Kind::Offline;
      case SysError::would_block:
      case SysError::timed_out:
        return Kind::TimedOut;
      case SysError::connection_refused:
        return Kind::Refused;
      default:
        break;
    }
  }
  if (lower_text.find("certificate") != std::string_view::npos ||
      lower_text.find("tls") != std::string_view::npos ||
      lower_text.find("handshake") != std::string_view::npos) {
    return Kind::Tls;
  }
  if (stage == Stage::resolve) return Kind::Offline;
  if (error && (*error == SysError::connection_reset || *error == SysError::connection_aborted ||
                *error == SysError::broken_pipe || *error == SysError::unexpected_eof)) {
    return Kind::Cut;
  }
  if (stage == Stage::redirect || stage == Stage::status_line || stage == Stage::headers) {
    return Kind::BadAnswer;
  }
  if (lower_text.find("timed out") != std::string_view::npos) return Kind::TimedOut;
  return Kind::Other;
}

// The enum's order is the rank, from Offline at 0 to Other at 8, so reordering the enumerators
// changes every rank.
int rank(Kind kind) {
  return static_cast<int>(kind);
}

std::string kind_name(Kind kind, int status) {
  switch (kind) {
    case Kind::Offline:
      return "Offline";
    case Kind::TimedOut:
      return "TimedOut";
    case Kind::Tls:
      return "Tls";
    case Kind::Refused:
      return "Refused";
    case Kind::Cut:
      return "Cut";
    case Kind::Http:
      return "Http(" + std::to_string(status) + ")";
    case Kind::BadAnswer:
      return "BadAnswer";
    case Kind::RateLimited:
      return "RateLimited";
    case Kind::Other:
      return "Other";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return "Other";
}

std::string kind_words(Kind kind, int status, bool them) {
  switch (kind) {
    case Kind::Offline:
      return them ? "your network couldn't find them" : "your network couldn't find it";
    case Kind::TimedOut:
      return "your connection timed out";
    case Kind::Tls:
      return "a secure connection couldn't be made";
    case Kind::Refused:
      return "the connection was refused";
    case Kind::Cut:
      return "the connection was cut";
    case Kind::Http:
      // Example: 404 gives "the request was refused, HTTP 404" and 503 gives "a server error, HTTP
      // 503".
      return (status < 500 ? "the request was refused, HTTP " : "a server error, HTTP ") +
             std::to_string(status);
    case Kind::BadAnswer:
      return "the answer wasn't usable";
    case Kind::RateLimited:
      return "too many checks from your connection";
    case Kind::Other:
      return "a network error";
  }
  return "a network error";
}

}  // namespace vkt::net
