#include "loopback.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "common/sha256.hpp"
#include "support/child_process.hpp"

namespace vkt::test {

namespace fs = std::filesystem;

namespace {

void openssl(const std::vector<std::string>& args) {
  ProcessResult made = run("openssl", args);
  if (made.code != 0) throw std::runtime_error("openssl " + args[0] + " failed: " + made.err);
}

Certificates make_certificates() {
  static TempDir dir;  // lives as long as the test program
  Certificates c;
  fs::path d = dir.path();
  c.ca_cert = d / "ca.pem";
  c.server_cert = d / "server.pem";
  c.server_key = d / "server.key";
  c.untrusted_cert = d / "untrusted.pem";
  c.untrusted_key = d / "untrusted.key";
  auto s = [](const fs::path& p) { return p.string(); };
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
           "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  return c;
}

}  // namespace

const Certificates& certificates() {
  static const Certificates made = make_certificates();
  return made;
}

WebServer::WebServer(Tls tls) {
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
}

void WebServer::start() {
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

WebServer::~WebServer() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string WebServer::base() const {
  return scheme_ + "://127.0.0.1:" + std::to_string(port_);
}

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
  server_.start();
}

void Site::answer(const std::string& path, int status, std::string body, std::string type) {
  std::lock_guard lock(mutex_);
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
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0) {
    throw std::runtime_error("can't listen on loopback");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this, serve = std::move(serve)] {
    while (!stopping_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      connections_.emplace_back([fd, serve] {
        serve(fd);
        ::close(fd);
      });
    }
  });
}

RawServer::~RawServer() {
  stopping_ = true;
  acceptor_.join();
  for (auto& t : connections_)
    t.join();
  ::close(listen_fd_);
}

int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

std::string read_request_head(int fd) {
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos && ::read(fd, &c, 1) == 1)
    head += c;
  return head;
}

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

std::string sha256_hex(std::string_view bytes) {
  return vkt::sha256_hex(vkt::sha256(bytes));
}

}  // namespace vkt::test
