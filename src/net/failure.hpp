// The failure kinds every fetch is sorted into, with their rank and the words the player's
// sentences use. Pure functions: any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vkt::net {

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

// The kind of an answer with an error status: 429 and a 403 carrying retry-after or an
// x-ratelimit-remaining of 0 are RateLimited, anything else is Http. Header names lower-cased.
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

}  // namespace vkt::net
