// The HTTP client on WinHTTP: one request per hop, redirects followed here (so that their count
// and their schemes are ours to check), and WinHTTP's failures told as the kinds of
// net/failure.hpp.
#include "net/http.hpp"

// clang-format off
#include <windows.h>
#include <shlwapi.h>
#include <wincrypt.h>
#include <winhttp.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "build_info.hpp"
#include "common/text.hpp"
#include "common/win32/utf16.hpp"

namespace vkt::net {

namespace {

// Resolution and connecting share six seconds, which on_status divides between them. A send or a
// read may wait 20 s, a chain may follow five redirects, and each piece given to on_data is at
// most 256 KiB.
constexpr int kConnectTimeoutMs = 6000;
constexpr int kStallMs = 20000;
constexpr int kMaxRedirects = 5;
constexpr DWORD kBufferSize = 256 * 1024;

using win32::narrow;
using win32::wide;

// These deleters let unique_ptr close WinHTTP handles and free CryptoAPI certificates, stores and
// chains on every return path.
struct InternetCloser {
  void operator()(HINTERNET handle) const { ::WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

struct CertCloser {
  void operator()(PCCERT_CONTEXT cert) const { ::CertFreeCertificateContext(cert); }
};
using Cert = std::unique_ptr<const CERT_CONTEXT, CertCloser>;

struct StoreCloser {
  void operator()(HCERTSTORE store) const { ::CertCloseStore(store, 0); }
};
using Store = std::unique_ptr<void, StoreCloser>;

struct ChainCloser {
  void operator()(PCCERT_CHAIN_CONTEXT chain) const { ::CertFreeCertificateChain(chain); }
};
using Chain = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainCloser>;

// A failure on the way, before it is sorted: the system error behind it, how far the request
// got, and its text.
struct Failure {
  // Empty when the code carries no socket-level cause, such as a name that didn't resolve or a
  // reply that isn't HTTP; the stage and the text then decide the kind.
  std::optional<SysError> error;
  Stage stage = Stage::connect;
  std::string text;
};

std::optional<SysError> sys_error_of(DWORD code) {
  // Code 0, an unresolved name and a reply that isn't HTTP map to no system error, so
  // read_failure_kind decides from the stage and the text; any code not listed is SysError::other.
  switch (code) {
    case 0:
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return std::nullopt;
    case WSAEHOSTUNREACH:
      return SysError::host_unreachable;
    case WSAENETUNREACH:
      return SysError::network_unreachable;
    case WSAEADDRNOTAVAIL:
      return SysError::address_not_available;
    case WSAENETDOWN:
      return SysError::network_down;
    case WSAEWOULDBLOCK:
      return SysError::would_block;
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:
      return SysError::timed_out;
    // WinHTTP tells no more than that the connection couldn't be made; on loopback and on a
    // reachable host that is a refusal.
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case WSAECONNREFUSED:
      return SysError::connection_refused;
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case WSAECONNRESET:
      return SysError::connection_reset;
    case WSAECONNABORTED:
      return SysError::connection_aborted;
    default:
      return SysError::other;
  }
}

// failure_of gives these certificate and secure-channel codes the prefix "TLS handshake: " and
// files them under the connect stage, whatever stage the caller passed.
bool is_tls_code(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
      return true;
    default:
      return false;
  }
}

// WinHTTP's errors (and the Winsock ones it passes on) in words; the system's own table holds
// none of WinHTTP's.
std::string error_text(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:
      return "the operation timed out";
    case WSAEHOSTUNREACH:
      return "no route to the host";
    case WSAENETUNREACH:
      return "the network is unreachable";
    case WSAENETDOWN:
      return "the network is down";
    case WSAECONNREFUSED:
      return "the connection was refused";
    case WSAECONNRESET:
      return "the connection was reset by the server";
    case WSAECONNABORTED:
      return "the connection was aborted";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "couldn't resolve the host name";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "couldn't connect to the server";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "the connection was reset";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "the server's reply isn't HTTP";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_WINHTTP_INVALID_URL:
      return "the address isn't an http or https address";
    case ERROR_WINHTTP_SECURE_INVALID_CA:
      return "the certificate's authority isn't trusted";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
      return "the certificate doesn't name this host";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      return "the certificate has expired or isn't valid yet";
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
      return "the certificate was revoked";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "the server's certificate wasn't accepted";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return "the secure channel couldn't be set up";
    default:
      return "WinHTTP error " + std::to_string(code);
  }
}

Failure failure_of(DWORD code, Stage stage) {
  // These codes show where the request really was, so they override the caller's stage.
  if (code == ERROR_WINHTTP_NAME_NOT_RESOLVED) stage = Stage::resolve;
  if (code == ERROR_WINHTTP_CANNOT_CONNECT) stage = Stage::connect;
  if (is_tls_code(code)) {
    return {sys_error_of(code), Stage::connect, "TLS handshake: " + error_text(code)};
  }
  return {sys_error_of(code), stage, error_text(code)};
}

Failure last_failure(Stage stage) {
  // Reads GetLastError at once, so it must follow the failing WinHTTP call before anything else
  // can overwrite the thread's last error.
  return failure_of(::GetLastError(), stage);
}

HttpError sorted(const Failure& failure, bool reading) {
  // The text is lower-cased only for the sorting; the error keeps the original wording.
  return HttpError{read_failure_kind(failure.error, failure.stage, lower_ascii(failure.text)), 0,
                   failure.text, reading};
}

// Where one hop goes.
struct Target {
  std::wstring host;
  INTERNET_PORT port = 0;
  bool secure = false;
  std::wstring path;  // with its query
};

// The address's parts, or a failure whose text leaves the address out: its words could read as
// another kind's.
std::expected<Target, Failure> target_of(const std::wstring& url, Stage stage) {
  // With each length non-zero and each pointer null, WinHttpCrackUrl points the parts into `url`
  // rather than copying them, so they are copied out below while `url` is still alive.
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  bool usable = ::WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) &&
                (parts.nScheme == INTERNET_SCHEME_HTTP || parts.nScheme == INTERNET_SCHEME_HTTPS) &&
                parts.dwHostNameLength > 0;
  if (!usable) {
    return std::unexpected(
        Failure{std::nullopt, stage, error_text(ERROR_WINHTTP_UNRECOGNIZED_SCHEME)});
  }
  Target target;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.port = parts.nPort;
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.path.empty() || target.path.front() != L'/') target.path.insert(0, 1, L'/');
  return target;
}

// The address a Location header names, relative to the address that answered.
std::wstring resolved(const std::wstring& base, const std::wstring& location) {
  // There is room for 8192 characters; UrlCombineW sets size to the combined length, which the
  // resize keeps.
  std::wstring url(8192, L'\0');
  auto size = static_cast<DWORD>(url.size());
  // When the two can't be combined, the Location is used as it stands, and target_of judges it on
  // the next hop.
  if (FAILED(::UrlCombineW(base.c_str(), location.c_str(), url.data(), &size, 0))) return location;
  url.resize(size);
  return url;
}

// The certificate of the authority the caller trusts, from its PEM file.
std::expected<Cert, Failure> read_authority(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that can't be opened reads as empty, fails the decoding and ends as the same failure as
  // a malformed one.
  std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DWORD size = 0;
  std::vector<BYTE> der;
  // Called twice: first with no buffer to learn the DER size, then to decode into a buffer of that
  // size.
  if (::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                             nullptr, &size, nullptr, nullptr)) {
    der.resize(size);
    ::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                           der.data(), &size, nullptr, nullptr);
  }
  PCCERT_CONTEXT cert =
      der.empty() ? nullptr : ::CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size);
  if (cert == nullptr) {
    return std::unexpected(Failure{std::nullopt, Stage::connect,
                                   "TLS handshake: can't read the certificate authority's file"});
  }
  return Cert(cert);
}

bool same_certificate(PCCERT_CONTEXT a, PCCERT_CONTEXT b) {
  // Compares sizes and then the encoded bytes, so the same certificate loaded separately still
  // matches.
  return a->cbCertEncoded == b->cbCertEncoded &&
         std::equal(a->pbCertEncoded, a->pbCertEncoded + a->cbCertEncoded, b->pbCertEncoded);
}

std::expected<Chain, std::string> chain_to(PCCERT_CONTEXT server, PCCERT_CONTEXT authority) {
  // The authority is offered through an extra in-memory store, so the chain engine can find it as
  // an issuer even though no system store holds it.
  Store extra(::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
  if (!extra ||
      !::CertAddCertificateContextToStore(extra.get(), authority, CERT_STORE_ADD_ALWAYS, nullptr)) {
    return std::unexpected("can't hold the certificate authority");
  }
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  // The null engine is the default one; a chain that builds but isn't trusted keeps its faults in
  // TrustStatus, where the checks below look for them.
  if (!::CertGetCertificateChain(nullptr, server, nullptr, extra.get(), &para, 0, nullptr,
                                 &chain)) {
    return std::unexpected("can't build the server's certificate chain");
  }
  return Chain(chain);
}

// The test authority is no root of the system's: the handshake let that one fault through, and
// the chain is checked here instead, before any byte of the answer is read. The chain must end
// at exactly the caller's authority, have no other fault, and name the host.
std::optional<Failure> check_server(HINTERNET request, PCCERT_CONTEXT authority,
                                    const std::wstring& host) {
  auto fail = [](std::string why) {
    return Failure{std::nullopt, Stage::connect, "TLS handshake: " + std::move(why)};
  };
  PCCERT_CONTEXT server = nullptr;
  DWORD size = sizeof server;
  // WinHTTP hands over a certificate context that the caller must free, and server_cert takes it
  // on.
  if (!::WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server, &size) ||
      server == nullptr) {
    return fail("the server showed no certificate");
  }
  Cert server_cert(server);
  auto chain = chain_to(server, authority);
  if (!chain) return fail(chain.error());
  // The last element of the first simple chain is its root, and it must be the caller's authority
  // byte for byte.
  const CERT_SIMPLE_CHAIN* simple = (*chain)->rgpChain[0];
  PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
  if (!same_certificate(root, authority)) {
    return fail("the server's certificate isn't signed by the trusted authority");
  }
  // An untrusted root is the only fault allowed, since the authority is no system root; any other
  // bit, such as an expired or revoked link, fails.
  if (((*chain)->TrustStatus.dwErrorStatus & ~CERT_TRUST_IS_UNTRUSTED_ROOT) != 0) {
    return fail("the server's certificate chain isn't valid");
  }
  // The SSL policy then checks the host name against the certificate, again allowing the unknown
  // authority.
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.fdwChecks = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
  ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.dwFlags = CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain->get(), &policy, &status) ||
      status.dwError != 0) {
    return fail("the server's certificate doesn't name " + narrow(host));
  }
  return std::nullopt;
}

// What WinHTTP tells of a hop while it runs, through its status callback on the caller's thread.
struct HopProgress {
  // Set when send creates its Hop, before connecting, so on_status measures resolution from that
  // point.
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::uint64_t received = 0;  // bytes of the answer so far
};

void CALLBACK on_status(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info,
                        DWORD length) {
  // The context is the HopProgress pointer that send passes to WinHttpSendRequest; callbacks
  // without one are ignored.
  auto* progress = reinterpret_cast<HopProgress*>(context);
  if (progress == nullptr) return;
  if (status == WINHTTP_CALLBACK_STATUS_NAME_RESOLVED) {
    // The connect time includes name resolution: connecting gets what resolving left of it.
    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - progress->started)
                     .count();
    // Example: if resolving took 4500 ms, connecting gets 1500 ms; past 6000 ms it still gets 1
    // ms, so the limit never drops to zero or below.
    auto left = static_cast<DWORD>(std::max<long long>(1, kConnectTimeoutMs - spent));
    ::WinHttpSetOption(handle, WINHTTP_OPTION_CONNECT_TIMEOUT, &left, sizeof left);
  } else if (status == WINHTTP_CALLBACK_STATUS_RESPONSE_RECEIVED && info != nullptr &&
             length >= sizeof(DWORD)) {
    // For this status, info points at the count of bytes just received; send uses the sum to tell
    // a silent server from a reply that isn't HTTP.
    progress->received += *static_cast<const DWORD*>(info);
  }
}

// One request of the chain of redirects, sent and with its answer's headers in.
struct Hop {
  // Held by pointer so that its address, the callback's context, stays fixed when the Hop is
  // moved; declared first, so it is destroyed after both handles.
  std::unique_ptr<HopProgress> progress = std::make_unique<HopProgress>();  // the callback's
  Internet connection;
  Internet request;
  int status = 0;
  std::map<std::string, std::string> headers;
};

std::map<std::string, std::string> headers_of(HINTERNET request) {
  // The first call, with no buffer, only learns the size in bytes; the second fills a buffer of
  // that many wide characters plus one.
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
  std::map<std::string, std::string> headers;
  if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                             raw.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    return headers;
  }
  raw.resize(size / sizeof(wchar_t));
  std::string text = narrow(raw);
  std::string_view rest = text;
  // Drops the status line; when there is no newline, find gives npos, npos + 1 wraps to 0, and
  // nothing is removed.
  rest.remove_prefix(std::min(rest.size(), rest.find('\n') + 1));  // the status line
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    auto colon = line.find(':');
    // Lines without a colon, such as the blank line that ends the block, are skipped.
    if (colon == std::string_view::npos) continue;
    // The line is split at the first colon only, so a value with colons, like a Location address,
    // stays whole; a later repeat of a name overwrites the earlier value.
    headers[lower_ascii(trim_line_space(line.substr(0, colon)))] =
        std::string(trim_line_space(line.substr(colon + 1)));
  }
  return headers;
}

std::expected<Hop, Failure> send(HINTERNET session, const Target& target, const Request& request,
                                 PCCERT_CONTEXT authority) {
  Hop hop;
  // The connection only names the host and port; the request opened on it carries the method, the
  // path and, for https, the secure flag.
  hop.connection.reset(::WinHttpConnect(session, target.host.c_str(), target.port, 0));
  if (!hop.connection) return std::unexpected(last_failure(Stage::connect));
  hop.request.reset(::WinHttpOpenRequest(hop.connection.get(), L"GET", target.path.c_str(), nullptr,
                                         WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                         target.secure ? WINHTTP_FLAG_SECURE : 0));
  if (!hop.request) return std::unexpected(last_failure(Stage::connect));
  HINTERNET r = hop.request.get();
  // WinHTTP's own redirects are off, so every 3xx comes back to get, which counts them and checks
  // their schemes; cookies are dropped as well.
  DWORD redirects = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  ::WinHttpSetOption(r, WINHTTP_OPTION_REDIRECT_POLICY, &redirects, sizeof redirects);
  DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
  ::WinHttpSetOption(r, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
  // The unknown-authority fault is let through only when the caller gave an authority, and
  // check_server must then pass before the response is read.
  if (target.secure && authority != nullptr) {
    DWORD relaxed = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    ::WinHttpSetOption(r, WINHTTP_OPTION_SECURITY_FLAGS, &relaxed, sizeof relaxed);
  }
  std::wstring added;
  if (request.json) added += L"Accept: application/json\r\n";
  for (const auto& [name, value] : request.headers)
    added += wide(name + ": " + value) + L"\r\n";
  // A length of -1 tells WinHTTP the header text is null-terminated; the last argument is the
  // context that on_status receives.
  if (!::WinHttpSendRequest(r, added.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : added.c_str(),
                            added.empty() ? 0 : static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0,
                            0, reinterpret_cast<DWORD_PTR>(hop.progress.get()))) {
    return std::unexpected(last_failure(Stage::connect));
  }
  // The server's certificate is known only after the handshake in WinHttpSendRequest, and nothing
  // of the answer is received before it is checked.
  if (target.secure && authority != nullptr) {
    if (auto failed = check_server(r, authority, target.host)) return std::unexpected(*failed);
  }
  if (!::WinHttpReceiveResponse(r, nullptr)) {
    DWORD code = ::GetLastError();
    if (code == ERROR_WINHTTP_INVALID_SERVER_RESPONSE && hop.progress->received == 0) {
      // WinHTTP tells a reply that isn't HTTP and no reply at all alike: the byte count doesn't.
      return std::unexpected(Failure{SysError::unexpected_eof, Stage::status_line,
                                     "the server closed the connection without answering"});
    }
    return std::unexpected(failure_of(code, Stage::status_line));
  }
  // The status is queried as a number; if the query fails, it stays 0.
  DWORD status = 0;
  DWORD size = sizeof status;
  ::WinHttpQueryHeaders(r, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  hop.status = static_cast<int>(status);
  hop.headers = headers_of(r);
  return hop;
}

// Only these five codes with a Location header are followed; a 304, or a 3xx without Location, is
// handed over as the final answer.
bool is_redirect(const Hop& hop) {
  switch (hop.status) {
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
      return hop.headers.contains("location");
    default:
      return false;
  }
}

enum class Outcome { done, stopped };

// Calls a receiver; an exception stops the request like a false would.
template <typename Receiver, typename Argument>
bool receive(const Receiver& receiver, const Argument& argument) {
  try {
    // An empty receiver counts as accepting, so a Request without callbacks still reads the body
    // to its end.
    return !receiver || receiver(argument);
  } catch (...) {
    return false;
  }
}

// The final answer's body, handed to the receiver piece by piece as it arrives.
std::expected<Outcome, Failure> read_body(HINTERNET request, const Request& receiver,
                                          std::optional<std::uint64_t> length) {
  // One buffer serves the whole body, so a piece passed to on_data is valid only during that call;
  // the next read overwrites it.
  std::vector<char> buffer(kBufferSize);
  std::uint64_t received = 0;
  for (;;) {
    DWORD ready = 0;
    if (!::WinHttpQueryDataAvailable(request, &ready)) {
      return std::unexpected(last_failure(Stage::reading));
    }
    if (ready == 0) break;
    DWORD got = 0;
    if (!::WinHttpReadData(request, buffer.data(), std::min(ready, kBufferSize), &got)) {
      return std::unexpected(last_failure(Stage::reading));
    }
    if (got == 0) break;
    received += got;
    if (!receive(receiver.on_data, std::span<const char>(buffer.data(), got))) {
      return Outcome::stopped;
    }
  }
  // Example: a Content-Length of 1000 with only 600 bytes before the end gives "the connection
  // closed after 600 of 1000 bytes".
  if (length && received < *length) {
    // The server closed the connection before the answer was whole.
    return std::unexpected(Failure{SysError::unexpected_eof, Stage::reading,
                                   "the connection closed after " + std::to_string(received) +
                                       " of " + std::to_string(*length) + " bytes"});
  }
  return Outcome::done;
}

HttpError status_error(const Hop& hop) {
  // status_kind chooses Http or RateLimited from the status and the headers; reading stays false
  // because no body is read for an error status.
  return HttpError{status_kind(hop.status, hop.headers), hop.status,
                   "the server answered HTTP " + std::to_string(hop.status), false};
}

HttpError stopped(bool reading) {
  return HttpError{Kind::Other, 0, "stopped by the receiver", reading};
}

std::expected<Response, HttpError> answer(Hop& hop, const Request& request) {
  // An error status fails before on_response, so callbacks see only final answers below 400, and
  // an error's body is never read.
  if (hop.status >= 400) return std::unexpected(status_error(hop));
  Response response;
  response.status = hop.status;
  response.headers = std::move(hop.headers);
  auto length = response.headers.find("content-length");
  if (length != response.headers.end()) {
    response.content_length = parse_whole_number(length->second);
  }
  // From here on the answer has begun: failures are the reading's.
  if (!receive(request.on_response, response)) return std::unexpected(stopped(true));
  auto outcome = read_body(hop.request.get(), request, response.content_length);
  if (!outcome) return std::unexpected(sorted(outcome.error(), true));
  if (*outcome == Outcome::stopped) return std::unexpected(stopped(true));
  return response;
}

Internet open_session() {
  // Built once per process from the build's version and shared by every session.
  static const std::wstring agent = wide("VelmoorQuenra-launcher/" + std::string(build::version));
  Internet session(::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                 WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return session;
  // Name resolution and connecting share the connect time (on_status); a read that waits fails.
  ::WinHttpSetTimeouts(session.get(), kConnectTimeoutMs, kConnectTimeoutMs, kStallMs, kStallMs);
  ::WinHttpSetStatusCallback(
      session.get(), on_status,
      WINHTTP_CALLBACK_FLAG_RESOLVE_NAME | WINHTTP_CALLBACK_FLAG_RECEIVE_RESPONSE, 0);
  // The wait for the response headers gets the same 20 s as a stalled read.
  DWORD wait = kStallMs;
  ::WinHttpSetOption(session.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait);
  return session;
}

}  // namespace

std::expected<Response, HttpError> get(const std::string& url, const Request& request,
                                       const HttpOptions& options) {
  // Each call opens a new session and closes it when get returns, after the hop's handles, which
  // are destroyed first.
  Internet session = open_session();
  if (!session) return std::unexpected(HttpError{Kind::Other, 0, "can't start a request"});
  // Every header is checked before anything is sent, so a bad one fails the request without any
  // network traffic.
  for (const auto& header : request.headers) {
    if (!sendable_header(header)) {
      return std::unexpected(HttpError{Kind::Other, 0, "a request header can't be sent"});
    }
  }
  Cert authority;
  // The authority is read once and used for the chain check on every https hop.
  if (options.ca_file) {
    auto read = read_authority(*options.ca_file);
    if (!read) return std::unexpected(sorted(read.error(), false));
    authority = std::move(*read);
  }
  std::wstring address = wide(url);
  // redirects counts the hops already followed: the first request runs with 0, and a redirect that
  // arrives while it is 5 fails, so at most six requests go out.
  for (int redirects = 0;; ++redirects) {
    // A first address that isn't http or https is the caller's; a redirect to one, the server's.
    auto target = target_of(address, redirects == 0 ? Stage::connect : Stage::redirect);
    if (!target) return std::unexpected(sorted(target.error(), false));
    auto hop = send(session.get(), *target, request, authority.get());
    if (!hop) return std::unexpected(sorted(hop.error(), false));
    if (!is_redirect(*hop)) return answer(*hop, request);
    if (redirects == kMaxRedirects) {
      return std::unexpected(
          sorted(Failure{std::nullopt, Stage::redirect,
                         "more than " + std::to_string(kMaxRedirects) + " redirects"},
                 false));
    }
    // The next address is the Location resolved against the address that answered, so a relative
    // "/next" keeps the host and the scheme.
    address = resolved(address, wide(hop->headers.at("location")));
  }
}

}  // namespace vkt::net
