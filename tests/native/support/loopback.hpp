// Loopback servers for the update tests: HTTP and HTTPS (httplib) with a certificate authority
// made at test time by openssl, and raw sockets that refuse, stay silent or cut an answer.
#pragma once

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/json.hpp"
#include "support/temp_dir.hpp"

namespace vkt::test {

// A test CA and a server certificate for 127.0.0.1 and localhost signed by it, plus a second,
// self-signed certificate for the same names that nobody trusts. Made once per test program.
struct Certificates {
  std::filesystem::path ca_cert;
  std::filesystem::path server_cert;
  std::filesystem::path server_key;
  std::filesystem::path untrusted_cert;
  std::filesystem::path untrusted_key;
};
const Certificates& certificates();

// An httplib server on 127.0.0.1 and a free port, served from its own thread until destroyed.
class WebServer {
 public:
  enum class Tls { none, trusted, untrusted };
  explicit WebServer(Tls tls = Tls::none);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  httplib::Server& routes() { return *server_; }
  // Answers GET prefix + name with files[name] (404 for a name it lacks); files is read when
  // asked, so a test may add to it until then.
  void serve(const std::string& prefix, const std::map<std::string, std::string>& files,
             const std::string& type);
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT"; handlers must be added before start().
  std::string base() const;
  void start();

 private:
  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  int port_ = 0;
  std::thread thread_;
#ifdef _WIN32
  struct TlsFront;
  std::unique_ptr<TlsFront> tls_front_;
#endif
};

// A plain HTTP server on loopback answering fixed bodies at paths (404 elsewhere) and counting
// the requests per path. Answers may change while it runs; its threads see a change only after
// the launcher process asks, an order the thread sanitizer can't follow, so they are shared under
// a lock. Any thread.
class Site {
 public:
  Site();
  void answer(const std::string& path, int status, std::string body,
              std::string type = "application/json");
  void json_at(const std::string& path, const json& body) { answer(path, 200, dump(body)); }
  int asked(const std::string& path) const;
  int asked() const;  // at every path
  std::string base() const { return server_.base(); }
  std::string url(const std::string& path) const { return base() + path; }

 private:
  struct Answer {
    int status = 200;
    std::string body;
    std::string type;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;  // guarded by mutex_
  std::map<std::string, int> asked_;       // guarded by mutex_
  WebServer server_;                       // last, so it stops before what its handlers read goes
};

// A raw TCP listener on 127.0.0.1 that runs `serve` for every connection on its own thread.
class RawServer {
 public:
  using Serve = std::function<void(int fd)>;
  explicit RawServer(Serve serve);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::atomic<bool>& stopping() { return stopping_; }

 private:
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::vector<std::thread> connections_;
};

// A port on 127.0.0.1 where nothing listens.
int closed_port();

// Reads the request's head (up to the blank line) from a raw connection.
std::string read_request_head(int fd);
void send_all(int fd, std::string_view bytes);
// Keeps a raw connection open and silent until the client closes it or `stopping` is set.
void hold_open(int fd, const std::atomic<bool>& stopping);

// Lowercase hex SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

// Every file below `folder` with the SHA-256 of its bytes ("<dir>" for a folder), to show what an
// install changed. The install lock, which stays in the data folder (in these tests the game
// folder) once an install has run, is left out.
std::map<std::string, std::string> folder_tree(const std::filesystem::path& folder);

// Runs the system's openssl (the Linux one, under Wine too) with the arguments; throws with its
// complaint when it fails. Files are named to it by openssl_path.
void run_openssl(const std::vector<std::string>& args);
std::string openssl_path(const std::filesystem::path& path);

}  // namespace vkt::test
