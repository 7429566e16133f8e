// The HTTP client on libcurl: its settings, and libcurl's failures told as the kinds of
// net/failure.hpp.
#include "net/http.hpp"

#include <curl/curl.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "build_info.hpp"
#include "common/text.hpp"

namespace vkt::net {

namespace {

// Connection set-up may take 6 s; a read counts as stalled after 20 s below one byte a second; a
// sixth redirect fails the request; the receive buffer asked of libcurl is 256 KiB.
constexpr long kConnectTimeoutMs = 6000;
constexpr long kStallSeconds = 20;
constexpr long kMaxRedirects = 5;
constexpr long kBufferSize = 256 * 1024;

// curl_global_init must run once before any handle is made, yet get can be called from several
// worker threads at once; call_once makes the first caller run it and the others wait until it is
// done.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Turns the errno libcurl recorded into a SysError. 0 means no system error, so the kind rests on
// stage and text alone. An unknown errno gives `other`, which read_failure_kind ignores, but it
// also keeps transfer_error from assuming unexpected_eof for a cut-short answer.
std::optional<SysError> sys_error_of(long os_errno) {
  switch (os_errno) {
    case 0:
      return std::nullopt;
    case EHOSTUNREACH:
      return SysError::host_unreachable;
    case ENETUNREACH:
      return SysError::network_unreachable;
    case EADDRNOTAVAIL:
      return SysError::address_not_available;
    case ENETDOWN:
      return SysError::network_down;
    case EAGAIN:
      return SysError::would_block;
    case ETIMEDOUT:
      return SysError::timed_out;
    case ECONNREFUSED:
      return SysError::connection_refused;
    case ECONNRESET:
      return SysError::connection_reset;
    case ECONNABORTED:
      return SysError::connection_aborted;
    case EPIPE:
      return SysError::broken_pipe;
    default:
      return SysError::other;
  }
}

// For these codes transfer_error sets the stage to connect and prefixes "TLS handshake: ", and
// that "tls" makes read_failure_kind answer Tls unless a system error already fixed Offline,
// TimedOut or Refused.
bool is_tls_code(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return true;
    default:
      return false;
  }
}

// Shared by both callbacks through libcurl's user pointer and read by get once curl_easy_perform
// returns; it lives on get's stack, and `request` points at the caller's Request.
struct Transfer {
  const Request* request = nullptr;
  CURL* handle = nullptr;
  Response response;
  bool started = false;       // on_response has been called
  bool error_status = false;  // stopped because the answer carried an error status
  bool stopped = false;       // a callback asked to stop
};

// Called once per header line, the status line and the closing blank line among them; the blank
// line has no colon and is skipped. Names are lower-cased so status_kind's lookups match, and a
// repeated header keeps its last value. Returning the full size tells libcurl the line was taken.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t->response.headers.clear();  // each redirect's answer starts afresh
    return size * count;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    t->response.headers[lower_ascii(trim_line_space(line.substr(0, colon)))] =
        std::string(trim_line_space(line.substr(colon + 1)));
  }
  return size * count;
}

// Runs once per transfer: at the first body bytes, or from get when the answer had no body. A
// status of 400 or more returns false before `started` is set and on_response is never called.
// `started` is set before on_response, so a refusal there still counts as started.
bool start_answer(Transfer& t) {
  long status = 0;
  curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status);
  t.response.status = static_cast<int>(status);
  if (status >= 400) {
    t.error_status = true;
    return false;
  }
  curl_off_t length = -1;
  if (curl_easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
      length >= 0) {
    t.response.content_length = static_cast<std::uint64_t>(length);
  }
  t.started = true;
  if (t.request->on_response && !t.request->on_response(t.response)) {
    t.stopped = true;
    return false;
  }
  return true;
}

// Returning less than the size given makes libcurl abort the transfer with a write error; get
// checks error_status and stopped before the code, so that abort is reported as its real cause.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  try {
    if (!t->started && !start_answer(*t)) return 0;
    if (t->request->on_data && !t->request->on_data({data, size * count})) {
      t->stopped = true;
      return 0;
    }
  } catch (...) {
    // Exceptions never cross libcurl's C frames.
    t->stopped = true;
    return 0;
  }
  return size * count;
}

// Let unique_ptr free the handle and the header list on every return path of get.
struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// `started` is always false here: start_answer flags the error status before it marks the answer
// started. A 404 gives the text "the server answered HTTP 404".
HttpError status_error(const Transfer& t) {
  return HttpError{status_kind(t.response.status, t.response.headers), t.response.status,
                   "the server answered HTTP " + std::to_string(t.response.status), t.started};
}

// The stage starts from whether the answer began, then the code refines it. For example,
// CURLE_OPERATION_TIMEDOUT after a connection was made but before any body gives stage status_line
// with timed_out, which read_failure_kind sorts as TimedOut.
HttpError transfer_error(CURLcode code, const char* message, const Transfer& t) {
  long os_errno = 0;
  curl_easy_getinfo(t.handle, CURLINFO_OS_ERRNO, &os_errno);
  long redirects = 0;
  curl_easy_getinfo(t.handle, CURLINFO_REDIRECT_COUNT, &redirects);
  curl_off_t connected = 0;
  curl_easy_getinfo(t.handle, CURLINFO_CONNECT_TIME_T, &connected);
  long status = 0;
  curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status);

  // The error buffer holds libcurl's detailed message when it wrote one; get zeroes it first, so
  // an empty one falls back to the generic text of the code.
  std::string text = message[0] != '\0' ? message : curl_easy_strerror(code);
  std::optional<SysError> error = sys_error_of(os_errno);
  // Until the answer's headers are in, a failure belongs to the connection.
  Stage stage = t.started ? Stage::reading : Stage::connect;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      stage = Stage::resolve;
      break;
    case CURLE_COULDNT_CONNECT:
      stage = Stage::connect;
      break;
    case CURLE_TOO_MANY_REDIRECTS:
      stage = Stage::redirect;
      break;
    case CURLE_WEIRD_SERVER_REPLY:
      // A non-zero status means the status line was read, so the odd reply came in the headers
      // after it.
      stage = status != 0 ? Stage::headers : Stage::status_line;
      break;
    case CURLE_OPERATION_TIMEDOUT:
      // libcurl's own clock ran out: while connecting (6 s) or while a read waited (20 s).
      error = SysError::timed_out;
      if (connected != 0 && !t.started) stage = Stage::status_line;
      break;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
      // The server closed the connection before the answer was whole.
      if (!error) error = SysError::unexpected_eof;
      break;
    default:
      if (is_tls_code(code)) {
        stage = Stage::connect;
        text = "TLS handshake: " + text;
      } else if (code == CURLE_UNSUPPORTED_PROTOCOL && !t.started) {
        // After a redirect: a forbidden scheme. On an open connection: a reply that isn't HTTP.
        if (redirects > 0) {
          stage = Stage::redirect;
        } else if (connected != 0) {
          stage = Stage::status_line;
        }
      }
      break;
  }
  // No HTTP status applies to a transfer failure, so 0; the text is lower-cased for
  // read_failure_kind's word matching.
  return HttpError{read_failure_kind(error, stage, lower_ascii(text)), 0, text, t.started};
}

}  // namespace

// The checks after curl_easy_perform go in this order: an error status first, then a stop asked by
// the receiver, then libcurl's code, then an answer that never reached on_body. Reordering them
// would report a callback's abort as a libcurl write error.
std::expected<Response, HttpError> get(const std::string& url, const Request& request,
                                       const HttpOptions& options) {
  init_curl_once();
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return std::unexpected(HttpError{Kind::Other, 0, "can't start a request"});
  CURL* h = handle.get();

  // A function-local static: built once, thread-safe, and its c_str stays valid for every handle.
  static const std::string user_agent = "VelmoorQuenra-launcher/" + std::string(build::version);
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  // curl_slist_append returns the head of the grown list, which is the old head once the list is
  // non-empty; release comes first so that reset doesn't free that node. On failure the old list
  // stays owned and is freed.
  auto add_header = [&headers](const std::string& line) {
    curl_slist* longer = curl_slist_append(headers.get(), line.c_str());
    if (longer == nullptr) return false;
    (void)headers.release();
    headers.reset(longer);
    return true;
  };
  if (request.json && !add_header("Accept: application/json")) {
    return std::unexpected(HttpError{Kind::Other, 0, "can't start a request"});
  }
  for (const auto& header : request.headers) {
    // A header that sendable_header refuses fails the request before anything is sent.
    if (!sendable_header(header)) {
      return std::unexpected(HttpError{Kind::Other, 0, "a request header can't be sent"});
    }
    if (!add_header(header.first + ": " + header.second)) {
      return std::unexpected(HttpError{Kind::Other, 0, "can't start a request"});
    }
  }

  Transfer t;
  t.request = &request;
  t.handle = h;
  char message[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Only http and https, for the first URL and for redirects; any other scheme ends with
  // CURLE_UNSUPPORTED_PROTOCOL, which transfer_error sorts by the redirect count.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  // A read that waits: less than one byte a second for 20 seconds.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  // No signals: the threaded resolver then honours the connect time-out on any thread.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Checks the server's certificate chain and that its name matches the host.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (options.ca_file) curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file->c_str());
  // Set only when at least one header was added.
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kBufferSize);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);

  // Blocks this thread; both callbacks run on it, so Transfer needs no lock.
  CURLcode code = curl_easy_perform(h);
  if (t.error_status) return std::unexpected(status_error(t));
  if (t.stopped) {
    return std::unexpected(HttpError{Kind::Other, 0, "stopped by the receiver", t.started});
  }
  if (code != CURLE_OK) return std::unexpected(transfer_error(code, message, t));
  // An answer without a body never reached on_body.
  if (!t.started && !start_answer(t)) {
    if (t.error_status) return std::unexpected(status_error(t));
    return std::unexpected(HttpError{Kind::Other, 0, "stopped by the receiver", true});
  }
  return t.response;
}

}  // namespace vkt::net
