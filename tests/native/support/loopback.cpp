/*
 * Runs loopback servers for tests: httplib servers on a port the system picks, HTTPS ones using
 * certificates made once by openssl (on Windows a Linux socat does the TLS in front of a plain
 * server), and a raw acceptor giving each connection to a test function on its own thread. Small
 * per-system wrappers at the top let the code below treat sockets as ints on both systems, with
 * negative meaning failure. Helpers handle raw connections, ports where nothing listens, and
 * hashing a folder's files.
 */
#include "loopback.hpp"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h first
#include <windows.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "common/sha256.hpp"
#include "common/text.hpp"
#include "support/child_process.hpp"
#ifdef _WIN32
#include "support/wine_linux.hpp"
#endif

namespace vkt::test {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// Sockets are kernel handles whose values fit an int, the type the raw servers' callers see.
int socket_fd(SOCKET socket) {
  // INVALID_SOCKET becomes -1 so callers test fd < 0 as on POSIX.
  return socket == INVALID_SOCKET ? -1 : static_cast<int>(socket);
}
void close_fd(int fd) {
  ::closesocket(static_cast<SOCKET>(fd));
}
int poll_fds(pollfd* fds, unsigned long count, int timeout_ms) {
  return ::WSAPoll(fds, count, timeout_ms);
}
int new_socket() {
  return socket_fd(::socket(AF_INET, SOCK_STREAM, 0));
}
int accept_fd(int listen_fd) {
  return socket_fd(::accept(static_cast<SOCKET>(listen_fd), nullptr, nullptr));
}
// A send blocked longer than this fails instead of waiting; Windows takes milliseconds here, POSIX
// a timeval.
void limit_send_wait(int fd, int seconds) {
  DWORD ms = static_cast<DWORD>(seconds) * 1000;
  ::setsockopt(static_cast<SOCKET>(fd), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms),
               sizeof ms);
}
int send_some(int fd, std::string_view bytes) {
  return ::send(static_cast<SOCKET>(fd), bytes.data(), static_cast<int>(bytes.size()), 0);
}

// httplib leaves Winsock to its caller.
const bool winsock_ready = [] {
  WSADATA data;
  return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();

// openssl runs as a Linux program, so it is given Unix paths.
std::string file_arg(const fs::path& path) {
  return unix_path(path);
}

void openssl(const std::vector<std::string>& args) {
  run_linux("/usr/bin/openssl", args);
}

// Waits until a loopback port takes connections.
bool answers(int port, std::chrono::seconds patience) {
  // A fresh probe socket per try, 20 ms apart, until patience runs out.
  auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < deadline) {
    SOCKET probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<u_short>(port));
    bool connected = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::closesocket(probe);
    if (connected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}
#else
void close_fd(int fd) {
  ::close(fd);
}
int poll_fds(pollfd* fds, nfds_t count, int timeout_ms) {
  return ::poll(fds, count, timeout_ms);
}
int new_socket() {
  // SOCK_CLOEXEC keeps child processes such as openssl from inheriting the sockets.
  return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}
int accept_fd(int listen_fd) {
  return ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
}
void limit_send_wait(int fd, int seconds) {
  timeval wait{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
}
ssize_t send_some(int fd, std::string_view bytes) {
  // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE and
  // ending the test program.
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

std::string file_arg(const fs::path& path) {
  return path.string();
}

void openssl(const std::vector<std::string>& args) {
  ProcessResult made = run("openssl", args);
  // args[0] is the openssl subcommand, named in the error with its standard error text.
  if (made.code != 0) throw std::runtime_error("openssl " + args[0] + " failed: " + made.err);
}
#endif

// Four steps: a self-signed CA marked CA:TRUE, a server key and request, the request signed by the
// CA with the names from ext.cnf, and a separate self-signed pair that no trust store holds.
Certificates make_certificates() {
  // Static so the files outlast this call.
  static TempDir dir;  // lives as long as the test program
  Certificates c;
  fs::path d = dir.path();
  c.ca_cert = d / "ca.pem";
  c.server_cert = d / "server.pem";
  c.server_key = d / "server.key";
  c.untrusted_cert = d / "untrusted.pem";
  c.untrusted_key = d / "untrusted.key";
  auto s = [](const fs::path& p) { return file_arg(p); };
  openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
           "-keyout", s(d / "ca.key"), "-out", s(c.ca_cert), "-days", "2", "-subj", "/CN=Test CA",
           "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
           "keyUsage=critical,keyCertSign"});
  openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
           s(c.server_key), "-out", s(d / "server.csr"), "-subj", "/CN=127.0.0.1"});
  write_file(d / "ext.cnf", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
  openssl({"x509", "-req", "-in", s(d / "server.csr"), "-CA", s(c.ca_cert), "-CAkey",
           s(d / "ca.key"), "-CAcreateserial", "-out", s(c.server_cert), "-days", "2", "-extfile",
           s(d / "ext.cnf")});
  openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
           "-keyout", s(c.untrusted_key), "-out", s(c.untrusted_cert), "-days", "2", "-subj",
           "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"});
  return c;
}

}  // namespace

const Certificates& certificates() {
  // Made on first call only; a function-local static is initialised once even when threads race,
  // and later calls share the files.
  static const Certificates made = make_certificates();
  return made;
}

#ifdef _WIN32
// httplib's TLS needs OpenSSL, which the Windows build lacks: the server speaks plain HTTP on a
// port of its own, and a Linux socat speaks TLS in front of it, bounded by `timeout` so that it
// can't outlive the test program, and ended with the server.
struct WebServer::TlsFront {
  TempDir dir;
  fs::path pid_file = dir / "pid";

  // The shell writes its own pid, then exec hands that pid to timeout, so the file names the
  // process the destructor kills. The constructor throws if the port isn't taken within 20 s.
  TlsFront(const fs::path& cert, const fs::path& key, int port, int backend_port) {
    start_linux_shell(
        "echo $$ >\"$1\"; exec /usr/bin/timeout 600 /usr/bin/socat "
        "OPENSSL-LISTEN:$2,bind=127.0.0.1,reuseaddr,fork,cert=$3,key=$4,verify=0 "
        "TCP:127.0.0.1:$5",
        {unix_path(pid_file), std::to_string(port), unix_path(cert), unix_path(key),
         std::to_string(backend_port)});
    if (!answers(port, std::chrono::seconds(20))) {
      throw std::runtime_error("socat doesn't answer on port " + std::to_string(port));
    }
  }
  // The pid is read here: the folder holding its file goes as soon as this returns.
  ~TlsFront() {
    start_linux_shell("kill \"$1\"", {std::string(trim_ascii_space(read_file(pid_file)))});
  }
};
#endif

// On Windows the plain server binds first; for TLS, socat gets another free port and forwards to
// the server's. Elsewhere an SSLServer reads the chosen certificate and key files itself.
WebServer::WebServer(Tls tls) {
#ifdef _WIN32
  server_ = std::make_unique<httplib::Server>();
  int backend_port = server_->bind_to_any_port("127.0.0.1");
  if (backend_port <= 0) throw std::runtime_error("can't bind a loopback port");
  if (tls == Tls::none) {
    scheme_ = "http";
    port_ = backend_port;
  } else {
    const Certificates& c = certificates();
    bool trusted = tls == Tls::trusted;
    scheme_ = "https";
    port_ = closed_port();
    tls_front_ =
        std::make_unique<TlsFront>(trusted ? c.server_cert : c.untrusted_cert,
                                   trusted ? c.server_key : c.untrusted_key, port_, backend_port);
  }
#else
  if (tls == Tls::none) {
    server_ = std::make_unique<httplib::Server>();
    scheme_ = "http";
  } else {
    const Certificates& c = certificates();
    bool trusted = tls == Tls::trusted;
    server_ =
        std::make_unique<httplib::SSLServer>((trusted ? c.server_cert : c.untrusted_cert).c_str(),
                                             (trusted ? c.server_key : c.untrusted_key).c_str());
    scheme_ = "https";
  }
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("can't bind a loopback port");
#endif
}

void WebServer::serve(const std::string& prefix, const std::map<std::string, std::string>& files,
                      const std::string& type) {
  // The group after the prefix is the file name: with prefix "/files/", a request for
  // "/files/a.json" looks up "a.json". files is held by reference and must outlive the server.
  server_->Get(prefix + "(.*)",
               [&files, type](const httplib::Request& req, httplib::Response& res) {
                 auto it = files.find(req.matches[1]);
                 if (it == files.end()) {
                   res.status = 404;
                   return;
                 }
                 res.set_content(it->second, type);
               });
}

void WebServer::start() {
  // Returns only once the serving thread has set is_running.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stop first so listen_after_bind can return; join would otherwise wait for ever.
WebServer::~WebServer() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string WebServer::base() const {
#ifdef _WIN32
  // Wine's certificate check matches a host only against a certificate's DNS names, never its IP
  // addresses: its HTTPS servers are named by localhost, which the certificate names too.
  if (scheme_ == "https") return "https://localhost:" + std::to_string(port_);
#endif
  return scheme_ + "://127.0.0.1:" + std::to_string(port_);
}

// One catch-all route; every request is counted, unknown paths included, before lookup.
Site::Site() {
  server_.routes().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    ++asked_[req.path];
    auto it = answers_.find(req.path);
    if (it == answers_.end()) {
      res.status = 404;
      return;
    }
    res.status = it->second.status;
    res.set_content(it->second.body, it->second.type);
  });
  // Started last, after the route exists.
  server_.start();
}

void Site::answer(const std::string& path, int status, std::string body, std::string type) {
  std::lock_guard lock(mutex_);
  // A later answer for the same path replaces the earlier one.
  answers_[path] = {status, std::move(body), std::move(type)};
}

int Site::asked(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = asked_.find(path);
  return it == asked_.end() ? 0 : it->second;
}

int Site::asked() const {
  std::lock_guard lock(mutex_);
  int total = 0;
  for (const auto& [path, count] : asked_)
    total += count;
  return total;
}

RawServer::RawServer(Serve serve) {
  listen_fd_ = new_socket();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0) {
    throw std::runtime_error("can't listen on loopback");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this, serve = std::move(serve)] {
    // The 50 ms poll lets the loop see stopping_ soon after it is set.
    while (!stopping_) {
      pollfd p{static_cast<decltype(pollfd::fd)>(listen_fd_), POLLIN, 0};
      if (poll_fds(&p, 1, 50) <= 0) continue;
      int fd = accept_fd(listen_fd_);
      if (fd < 0) continue;
      // A client that stops reading and leaves its connection open (Wine's HTTP client keeps an
      // abandoned answer's connection) would hold a send, and this server's end, for ever.
      limit_send_wait(fd, 10);
      // connections_ is touched only by this thread until the destructor has joined it.
      connections_.emplace_back([fd, serve] {
        serve(fd);
        close_fd(fd);
      });
    }
  });
}

// Order matters: the acceptor is joined first so connections_ no longer grows, then each
// connection, so every serve must return, e.g. hold_open watching stopping(); the listener closes
// last.
RawServer::~RawServer() {
  stopping_ = true;
  acceptor_.join();
  for (auto& t : connections_)
    t.join();
  close_fd(listen_fd_);
}

// Binds port 0 to learn a free port, then closes it, so nothing listens there when this returns.
int closed_port() {
  int fd = new_socket();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close_fd(fd);
  return ntohs(addr.sin_port);
}

// One byte at a time so nothing past the blank line is consumed; the result includes the
// terminator, or is whatever arrived before a close.
std::string read_request_head(int fd) {
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1)
    head += c;
  return head;
}

// Gives up silently on an error or a send timeout.
void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    auto n = send_some(fd, bytes);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Incoming bytes are read and dropped; a 100 ms poll lets it notice stopping, and a recv of zero
// or less means the client closed.
void hold_open(int fd, const std::atomic<bool>& stopping) {
  while (!stopping) {
    pollfd p{static_cast<decltype(pollfd::fd)>(fd), POLLIN, 0};
    if (poll_fds(&p, 1, 100) > 0) {
      char c;
      if (::recv(fd, &c, 1, 0) <= 0) return;
    }
  }
}

// Keys are paths relative to folder, sorted by the map so two trees compare directly; only a
// top-level lock file matches the skipped name.
std::map<std::string, std::string> folder_tree(const std::filesystem::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    std::string name = std::filesystem::relative(e.path(), folder).string();
    if (name == "vkt-update.lock") continue;
    out[name] = e.is_regular_file() ? sha256_hex(read_file(e.path())) : "<dir>";
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  return vkt::sha256_hex(vkt::sha256(bytes));
}

void run_openssl(const std::vector<std::string>& args) {
  openssl(args);
}

std::string openssl_path(const fs::path& path) {
  return file_arg(path);
}

}  // namespace vkt::test
