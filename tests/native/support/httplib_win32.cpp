// The server side of httplib that the loopback servers use, for the Windows build: Debian ships
// httplib's header with its definitions compiled into a Linux library only. One request per
// connection (each answer closes it), GET and HEAD routes, bodies whole, from a content provider
// with a length, without one (until done, then close), or chunked.
#include <httplib.h>

#include <cstring>

namespace httplib {

namespace {

// Caps the request head; read_head checks it before each recv, so up to kMaxHead plus one
// 4096-byte chunk can be held before it gives up.
constexpr std::size_t kMaxHead = 64 * 1024;
// Set as SO_RCVTIMEO on each connection, so a client that sends nothing makes recv fail after 10 s
// and read_head return false.
constexpr DWORD kReadTimeoutMs = 10000;

// Reason phrase for the status line; an unlisted status still gets a word after it, so the line
// keeps its three parts.
std::string reason_of(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Loops because send may take fewer bytes than asked; each call is capped at 1 MiB (1 << 20) so
// the count fits send's int. False on error or a closed peer, with only a prefix sent.
bool send_bytes(socket_t sock, const char* data, std::size_t size) {
  while (size > 0) {
    int n = ::send(sock, data, static_cast<int>(std::min<std::size_t>(size, 1 << 20)), 0);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool send_text(socket_t sock, const std::string& text) {
  return send_bytes(sock, text.data(), text.size());
}

// The request's head, up to and without its blank line; false when the client went first.
bool read_head(socket_t sock, std::string& head) {
  char chunk[4096];
  // Searches everything read so far, so a terminator split across two recv calls is still found.
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (head.size() > kMaxHead) return false;
    int n = ::recv(sock, chunk, sizeof chunk, 0);
    // Zero is the peer closing, negative an error or the read timeout.
    if (n <= 0) return false;
    head.append(chunk, static_cast<std::size_t>(n));
  }
  // Anything after the blank line, such as a request body, is dropped.
  head.resize(head.find("\r\n\r\n"));
  return true;
}

// Strips spaces and tabs in front, and spaces, tabs and carriage returns behind; an all-blank
// string gives an empty one.
std::string trimmed(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  std::size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// Splits the first line at its first and last spaces: "GET /a/b?x=1 HTTP/1.1" gives method GET,
// target "/a/b?x=1", version "HTTP/1.1" and path "/a/b".
bool parse_head(const std::string& head, Request& req) {
  std::size_t line_end = head.find("\r\n");
  std::string first = head.substr(0, line_end);
  std::size_t a = first.find(' ');
  std::size_t b = first.rfind(' ');
  // A line with fewer than two spaces is rejected.
  if (a == std::string::npos || b == a) return false;
  req.method = first.substr(0, a);
  req.target = first.substr(a + 1, b - a - 1);
  req.version = first.substr(b + 1);
  req.path = req.target.substr(0, req.target.find('?'));
  // Each later line splits at its first colon; lines without one are skipped, and repeated names
  // are all kept because emplace adds rather than replaces.
  while (line_end != std::string::npos) {
    std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    std::string line =
        head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      req.headers.emplace(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    }
  }
  return true;
}

// Returns the id-th value among the entries equal_range finds for the key; with two values for a
// key, id 0 and 1 give them in order and id 2 gives an empty string.
template <typename Message>
std::string header_value(const Message& message, const std::string& key, std::size_t id) {
  auto range = message.headers.equal_range(key);
  auto it = range.first;
  for (std::size_t i = 0; i < id && it != range.second; ++i)
    ++it;
  return it == range.second ? std::string() : it->second;
}

// Writes the body from the response's content provider; true when it was written whole.
bool write_provided(socket_t sock, Response& res) {
  bool chunked = res.is_chunked_content_provider_;
  bool done = false;
  bool ok = true;
  std::size_t offset = 0;
  DataSink sink;
  // In chunked mode each write becomes a hex size line, the bytes and CRLF, e.g. 300 bytes start
  // with "12c\r\n"; an empty write sends nothing so it can't pass for the closing zero chunk.
  // offset counts bytes handed over and is given back to the provider as where to go on.
  sink.write = [&](const char* data, std::size_t size) {
    if (!ok) return false;
    if (chunked) {
      char size_line[32];
      std::snprintf(size_line, sizeof size_line, "%zx\r\n", size);
      ok = size == 0 ||
           (send_text(sock, size_line) && send_bytes(sock, data, size) && send_text(sock, "\r\n"));
    } else {
      ok = send_bytes(sock, data, size);
    }
    offset += size;
    return ok;
  };
  sink.done = [&] { done = true; };
  sink.is_writable = [&] { return ok; };
  // With a length the provider is called again with the bytes still owed until offset reaches it;
  // a provider returning false ends the body early.
  if (res.content_length_ > 0) {
    while (ok && offset < res.content_length_) {
      if (!res.content_provider_(offset, res.content_length_ - offset, sink)) return false;
    }
    return ok;
  }
  // Without a length the provider is called until it signals done through the sink.
  while (ok && !done) {
    if (!res.content_provider_(offset, 0, sink)) return false;
  }
  // The zero-size chunk ends a chunked body.
  if (ok && chunked) ok = send_text(sock, "0\r\n\r\n");
  return ok;
}

// Every answer closes its connection, hence Connection: close. Length framing: a chunked provider
// gets Transfer-Encoding, a provider with a length gets Content-Length, a plain body its size, and
// a lengthless unchunked provider none, its end marked by the close.
void send_response(socket_t sock, const Request& req, Response& res) {
  std::string head = "HTTP/1.1 " + std::to_string(res.status) + " " + reason_of(res.status) +
                     "\r\nConnection: close\r\n";
  for (const auto& [key, value] : res.headers)
    head += key + ": " + value + "\r\n";
  bool provided = static_cast<bool>(res.content_provider_);
  if (provided && res.is_chunked_content_provider_) {
    head += "Transfer-Encoding: chunked\r\n";
  } else if (provided && res.content_length_ > 0) {
    head += "Content-Length: " + std::to_string(res.content_length_) + "\r\n";
  } else if (!provided) {
    head += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
  }
  head += "\r\n";
  // HEAD gets the same headers as GET but no body.
  if (!send_text(sock, head) || req.method == "HEAD") return;
  if (provided) {
    res.content_provider_success_ = write_provided(sock, res);
  } else {
    send_text(sock, res.body);
  }
}

}  // namespace

bool Request::has_header(const std::string& key) const {
  return headers.find(key) != headers.end();
}

std::string Request::get_header_value(const std::string& key, size_t id) const {
  return header_value(*this, key, id);
}

// emplace adds another value beside any existing one, which is why the setters below erase first.
void Request::set_header(const std::string& key, const std::string& val) {
  headers.emplace(key, val);
}

bool Response::has_header(const std::string& key) const {
  return headers.find(key) != headers.end();
}

std::string Response::get_header_value(const std::string& key, size_t id) const {
  return header_value(*this, key, id);
}

void Response::set_header(const std::string& key, const std::string& val) {
  headers.emplace(key, val);
}

// Replaces any earlier Location; a status outside 300–399 becomes 302, e.g. 200 gives 302.
void Response::set_redirect(const std::string& url, int stat) {
  headers.erase("Location");
  set_header("Location", url);
  status = stat >= 300 && stat < 400 ? stat : 302;
}

void Response::set_content(const char* s, size_t n, const std::string& content_type) {
  body.assign(s, n);
  headers.erase("Content-Type");
  set_header("Content-Type", content_type);
}

void Response::set_content(const std::string& s, const std::string& content_type) {
  set_content(s.data(), s.size(), content_type);
}

// With length 0 no provider is stored, and send_response frames body by its own size.
void Response::set_content_provider(size_t in_length, const std::string& content_type,
                                    ContentProvider provider,
                                    ContentProviderResourceReleaser resource_releaser) {
  headers.erase("Content-Type");
  set_header("Content-Type", content_type);
  content_length_ = in_length;
  if (in_length > 0) content_provider_ = std::move(provider);
  content_provider_resource_releaser_ = std::move(resource_releaser);
  is_chunked_content_provider_ = false;
}

void Response::set_content_provider(const std::string& content_type,
                                    ContentProviderWithoutLength provider,
                                    ContentProviderResourceReleaser resource_releaser) {
  headers.erase("Content-Type");
  set_header("Content-Type", content_type);
  content_length_ = 0;
  // Wrapped into the with-length form so write_provided calls every provider alike; the length
  // argument is ignored.
  content_provider_ = [provider = std::move(provider)](size_t offset, size_t, DataSink& sink) {
    return provider(offset, sink);
  };
  content_provider_resource_releaser_ = std::move(resource_releaser);
  is_chunked_content_provider_ = false;
}

// Same as the lengthless provider, then marked chunked; the flag must be set after the call, which
// clears it.
void Response::set_chunked_content_provider(const std::string& content_type,
                                            ContentProviderWithoutLength provider,
                                            ContentProviderResourceReleaser resource_releaser) {
  set_content_provider(content_type, std::move(provider), std::move(resource_releaser));
  is_chunked_content_provider_ = true;
}

// The factory makes a pool of CPPHTTPLIB_THREAD_POOL_COUNT threads, a new one for each
// listen_after_bind.
Server::Server()
    : new_task_queue([] { return new ThreadPool(CPPHTTPLIB_THREAD_POOL_COUNT); }),
      svr_sock_(INVALID_SOCKET),
      is_running_(false) {}

Server::~Server() = default;

bool Server::is_valid() const {
  return true;
}

// Patterns compile once here; process_and_close_socket tries them in the order added and stops at
// the first full match.
Server& Server::Get(const std::string& pattern, Handler handler) {
  get_handlers_.emplace_back(std::regex(pattern), std::move(handler));
  return *this;
}

// The zeroed address leaves port 0, so the system picks a free one, read back with getsockname.
// host must be a numeric IPv4 address; the second argument is ignored. -1 on any failure.
int Server::bind_to_any_port(const std::string& host, int) {
  socket_t sock = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (sock == INVALID_SOCKET) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
  int len = sizeof addr;
  if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(sock, SOMAXCONN) != 0 ||
      ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::closesocket(sock);
    return -1;
  }
  svr_sock_ = sock;
  return ntohs(addr.sin_port);
}

// The 50 ms poll lets the loop see, within that time, that stop() has taken the socket; accepted
// connections run on the pool, one thread each while they last.
bool Server::listen_after_bind() {
  std::unique_ptr<TaskQueue> queue(new_task_queue());
  is_running_ = true;
  for (;;) {
    socket_t listening = svr_sock_;
    if (listening == INVALID_SOCKET) break;
    WSAPOLLFD p{listening, POLLRDNORM, 0};
    if (::WSAPoll(&p, 1, 50) <= 0) continue;
    socket_t sock = ::accept(listening, nullptr, nullptr);
    if (sock == INVALID_SOCKET) continue;
    queue->enqueue([this, sock] { process_and_close_socket(sock); });
  }
  queue->shutdown();
  is_running_ = false;
  return true;
}

bool Server::is_running() const {
  return is_running_;
}

// exchange hands the socket to only one caller, so it is closed once even if stop runs twice; the
// listen loop ends on its next turn when it reads INVALID_SOCKET.
void Server::stop() {
  socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
  if (sock != INVALID_SOCKET) ::closesocket(sock);
}

// Serves one request and closes. An unreadable or unparsable head gets no answer at all; methods
// other than GET and HEAD, and paths no pattern matches, get 404.
bool Server::process_and_close_socket(socket_t sock) {
  DWORD timeout = kReadTimeoutMs;
  ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
               sizeof timeout);
  std::string head;
  Request req;
  Response res;
  res.version = "HTTP/1.1";
  if (read_head(sock, head) && parse_head(head, req)) {
    bool routed = false;
    if (req.method == "GET" || req.method == "HEAD") {
      for (auto& [pattern, handler] : get_handlers_) {
        // regex_match must cover the whole path; its groups go into req.matches for the handler.
        if (!std::regex_match(req.path, req.matches, pattern)) continue;
        routed = true;
        try {
          handler(req, res);
          // A status left at -1 by the handler means success.
          if (res.status == -1) res.status = 200;
        } catch (...) {
          // A throwing handler's partial response is discarded, so nothing it set leaks into the
          // 500.
          res = Response();
          res.status = 500;
        }
        break;
      }
    }
    if (!routed) res.status = 404;
    send_response(sock, req, res);
  }
  ::shutdown(sock, SD_SEND);
  ::closesocket(sock);
  return true;
}

}  // namespace httplib
