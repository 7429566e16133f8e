// The HTTP client against real loopback servers: what it sends, and every failure kind it
// produces for real.
#include <gtest/gtest.h>

#include <atomic>

#include "build_info.hpp"
#include "loopback.hpp"
#include "net/http.hpp"

namespace vkt::net {
namespace {

using test::WebServer;

HttpOptions trusting_test_ca() {
  return HttpOptions{test::certificates().ca_cert};
}

// The /hop route sends /hop/1 to /hop/2, and so on up to /hop/5, which goes to /ok: five redirects
// in all, which must all be followed before the body arrives.
TEST(HttpClient, SendsItsNameAndAcceptOverVerifiedTls) {
  WebServer server(WebServer::Tls::trusted);
  std::string agent, accept;
  server.routes().Get("/hop/(\\d)", [](const httplib::Request& req, httplib::Response& res) {
    int n = std::stoi(req.matches[1]);
    res.set_redirect(n < 5 ? "/hop/" + std::to_string(n + 1) : "/ok");
  });
  // The lambda captures agent and accept by reference, so they hold the headers of the last
  // request, the one that reached /ok after the redirects.
  server.routes().Get("/ok", [&](const httplib::Request& req, httplib::Response& res) {
    agent = req.get_header_value("User-Agent");
    accept = req.get_header_value("Accept");
    res.set_content("{\"a\":1}", "application/json");
  });
  server.start();

  // Five redirects are followed.
  auto body = get_text(server.base() + "/hop/1", true, trusting_test_ca());
  ASSERT_TRUE(body) << body.error().text;
  EXPECT_EQ(*body, "{\"a\":1}");
  EXPECT_EQ(agent, "VelmoorQuenra-launcher/" + std::string(build::version));
  EXPECT_EQ(accept, "application/json");

  // Without the test authority the same server is not trusted: verification is always on.
  auto untrusted = get_text(server.base() + "/ok", true);
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().kind, Kind::Tls);
  EXPECT_TRUE(untrusted.error().text.starts_with("TLS handshake: ")) << untrusted.error().text;
}

// The caller's headers must survive a redirect, and a 304 with no body must still count as a
// success with an empty body.
TEST(HttpClient, SendsTheCallersHeadersAndReadsAnswersWithoutABody) {
  WebServer server;
  std::string range, match;
  server.routes().Get(
      "/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/kept"); });
  server.routes().Get("/kept", [&](const httplib::Request& req, httplib::Response& res) {
    range = req.get_header_value("Range");
    match = req.get_header_value("If-None-Match");
    res.status = 304;
    res.set_header("ETag", "\"v2\"");
  });
  server.start();

  Request request;
  request.headers = {{"Range", "bytes=10-"}, {"If-None-Match", "\"v1\""}};
  auto answer = get_text(server.base() + "/moved", request);
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(range, "bytes=10-");  // sent again after the redirect
  EXPECT_EQ(match, "\"v1\"");
  EXPECT_EQ(answer->response.status, 304);
  // The answer's header map is keyed by the lower-case name, even though the server set "ETag".
  EXPECT_EQ(answer->response.headers["etag"], "\"v2\"");
  EXPECT_EQ(answer->body, "");

  // A header that would smuggle another one in is never sent.
  for (auto header : {std::pair<std::string, std::string>{"If-None-Match", "a\r\nX-Evil: 1"},
                      {"Bad Name", "1"},
                      {"", "1"}}) {
    // Each assignment replaces the earlier headers, so every row sends only the one bad header: a
    // CR LF inside a value, a space in a name, or an empty name.
    request.headers = {header};
    auto refused = get_text(server.base() + "/kept", request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "a request header can't be sent");
  }
}

// status is only compared for Kind::Http rows, so other rows leave it at 0.
struct FailureCase {
  const char* name;
  std::string path;
  Kind kind;
  int status;
};

TEST(HttpClient, SortsEveryAnswerFailureIntoItsKind) {
  WebServer server;
  // h is captured by value because the route handler outlives this call; every route also sends a
  // JSON body, so the kind has to come from the status and headers alone.
  auto status = [&](const char* path, int code,
                    std::vector<std::pair<std::string, std::string>> h) {
    server.routes().Get(path, [code, h](const httplib::Request&, httplib::Response& res) {
      res.status = code;
      for (const auto& [k, v] : h)
        res.set_header(k, v);
      res.set_content("{\"message\":\"no\"}", "application/json");
    });
  };
  status("/429", 429, {});
  status("/403-retry", 403, {{"Retry-After", "60"}});
  // The spaces around 0 still read as no requests left, which makes this RateLimited rather than a
  // plain 403.
  status("/403-spent", 403, {{"X-RateLimit-Remaining", " 0 "}});
  status("/403-left", 403, {{"X-RateLimit-Remaining", "5"}});
  status("/404", 404, {});
  status("/500", 500, {});
  server.routes().Get(
      "/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
  // /six/0 redirects to /six/1 and onward without end; past five hops the client gives up with
  // BadAnswer, while /hop in the first test stopped at exactly five.
  server.routes().Get("/six/(\\d)", [](const httplib::Request& req, httplib::Response& res) {
    int n = std::stoi(req.matches[1]);
    res.set_redirect("/six/" + std::to_string(n + 1));
  });
  server.routes().Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
    // A redirect to a file: address is refused as BadAnswer rather than followed.
    res.set_redirect("file:///etc/passwd");
  });
  server.start();

  const FailureCase cases[] = {
      {"too many requests", "/429", Kind::RateLimited, 0},
      {"403 with retry-after", "/403-retry", Kind::RateLimited, 0},
      {"403 with no requests left", "/403-spent", Kind::RateLimited, 0},
      {"403 with requests left", "/403-left", Kind::Http, 403},
      {"not found", "/404", Kind::Http, 404},
      {"server error", "/500", Kind::Http, 500},
      {"redirect loop", "/loop", Kind::BadAnswer, 0},
      {"six redirects", "/six/0", Kind::BadAnswer, 0},
      {"redirect to a file", "/to-file", Kind::BadAnswer, 0},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto body = get_text(server.base() + c.path, true);
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().kind, c.kind) << body.error().text;
    if (c.kind == Kind::Http) {
      EXPECT_EQ(body.error().status, c.status);
    }
  }
}

TEST(HttpClient, SortsConnectionFailuresIntoTheirKinds) {
  WebServer untrusted(WebServer::Tls::untrusted);
  untrusted.routes().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  untrusted.start();
  // Answers half of what it announced, then closes.
  test::RawServer cutter([](int fd) {
    test::read_request_head(fd);
    test::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{\"assets\":");
  });
  // Closes without a word.
  test::RawServer mute([](int fd) { test::read_request_head(fd); });
  // Not HTTP at all.
  test::RawServer babbler([](int fd) {
    test::read_request_head(fd);
    test::send_all(fd, "SSH-2.0-OpenSSH_9.2\r\n\r\n");
  });

  // A closed port gives Refused, a host under the reserved .invalid domain can't resolve and gives
  // Offline, and an ftp: scheme or a string that is no address gives Other.
  const std::pair<std::string, Kind> cases[] = {
      {"http://127.0.0.1:" + std::to_string(test::closed_port()) + "/", Kind::Refused},
      {untrusted.base() + "/", Kind::Tls},
      {"http://updates.velmoor-quenra.invalid/v1/latest", Kind::Offline},
      {cutter.base() + "/", Kind::Cut},
      {mute.base() + "/", Kind::Cut},
      {babbler.base() + "/", Kind::BadAnswer},
      {"ftp://127.0.0.1/", Kind::Other},
      {"not an address", Kind::Other},
  };
  for (const auto& [url, kind] : cases) {
    SCOPED_TRACE(url);
    // The test authority is passed for every row, so the untrusted server fails TLS because of its
    // own certificate, not because of a missing authority.
    auto body = get_text(url, true, trusting_test_ca());
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().kind, kind) << body.error().text;
    EXPECT_FALSE(body.error().text.empty());
    if (kind == Kind::Tls) {
      EXPECT_TRUE(body.error().text.starts_with("TLS handshake: "));
    }
  }
}

// The rows show how the rules take precedence: a system error such as network_down or
// connection_reset outranks a misleading text; at the resolve stage, "handshake" text gives Tls;
// at the redirect stage, "timed out" text still gives BadAnswer; while reading, would_block or
// "operation timed out" gives TimedOut.
TEST(HttpClient, ReadFailureRulesApplyInOrder) {
  struct Case {
    std::optional<SysError> error;
    Stage stage;
    const char* text;
    Kind kind;
  };
  const Case cases[] = {
      {SysError::network_down, Stage::connect, "tls alert", Kind::Offline},
      {SysError::would_block, Stage::reading, "", Kind::TimedOut},
      {SysError::connection_refused, Stage::connect, "", Kind::Refused},
      {std::nullopt, Stage::resolve, "handshake", Kind::Tls},
      {std::nullopt, Stage::resolve, "could not resolve host", Kind::Offline},
      {SysError::connection_reset, Stage::reading, "timed out", Kind::Cut},
      {SysError::unexpected_eof, Stage::headers, "", Kind::Cut},
      {std::nullopt, Stage::redirect, "timed out", Kind::BadAnswer},
      {std::nullopt, Stage::reading, "operation timed out", Kind::TimedOut},
      {SysError::other, Stage::reading, "something else", Kind::Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_failure_kind(c.error, c.stage, c.text), c.kind);
  }
}

TEST(HttpClient, StreamsTheBodyAndTellsItsLength) {
  WebServer server;
  // The body is 3 MiB plus 5 bytes, which is larger than the one-megabyte point where the receiver
  // stops.
  std::string big(3 * 1024 * 1024 + 5, 'x');
  server.routes().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "application/octet-stream");
  });
  server.start();
  std::optional<std::uint64_t> length;
  std::string got;
  Request request;
  // on_response runs before any data, so length is the declared Content-Length even though the
  // body is never read in full.
  request.on_response = [&](const Response& r) {
    length = r.content_length;
    return true;
  };
  request.on_data = [&](std::span<const char> piece) {
    got.append(piece.data(), piece.size());
    // Returning false ends the transfer, so got finishes at 1 MiB or a little past it, depending
    // on the size of the last piece.
    return got.size() < 1024 * 1024;  // the receiver stops after a megabyte
  };
  auto answer = get(server.base() + "/big", request);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text, "stopped by the receiver");
  EXPECT_EQ(length, big.size());
  EXPECT_GE(got.size(), 1024u * 1024u);
  EXPECT_LT(got.size(), big.size());
}

// A server answering 1 GiB of JSON white space, with its length declared or streamed in chunks:
// get_text stops near its bound, long before the server would be done.
TEST(HttpClient, TextAnswersStopAtTheirBound) {
  constexpr std::uint64_t kOffered = 1ull << 30;
  constexpr std::size_t kChunk = 64 * 1024;
  WebServer server;
  std::atomic<std::uint64_t> sent{0};
  // Every call writes 64 KiB of spaces and adds them to sent before writing; the body ends once
  // the offset reaches 1 GiB, which would take 16384 calls.
  auto provide = [&sent](std::size_t offset, httplib::DataSink& sink) {
    std::string spaces(kChunk, ' ');
    if (offset >= kOffered) {
      sink.done();
      return true;
    }
    sent += kChunk;
    return sink.write(spaces.data(), spaces.size());
  };
  server.routes().Get("/declared", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(kOffered, "application/json",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               return provide(offset, sink);
                             });
  });
  server.routes().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider(
        "application/json",
        [&](std::size_t offset, httplib::DataSink& sink) { return provide(offset, sink); });
  });
  server.routes().Get("/just-under", [](const httplib::Request&, httplib::Response& res) {
    // "[" plus kMaxTextAnswer - 2 spaces plus "]" is exactly kMaxTextAnswer bytes, so an answer of
    // exactly the bound is accepted.
    res.set_content("[" + std::string(kMaxTextAnswer - 2, ' ') + "]", "application/json");
  });
  server.start();

  for (const char* path : {"/declared", "/chunked"}) {
    SCOPED_TRACE(path);
    // sent is shared by both routes, so it is reset to measure each path alone.
    sent = 0;
    auto body = get_text(server.base() + path, true);
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().kind, Kind::BadAnswer);
    EXPECT_EQ(body.error().text, "the answer is longer than 4194304 bytes");
    // The server's socket buffers may take some more; nowhere near the whole answer.
    EXPECT_LT(sent.load(), 64u << 20);
  }
  auto whole = get_text(server.base() + "/just-under", true);
  ASSERT_TRUE(whole) << whole.error().text;
  EXPECT_EQ(whole->size(), kMaxTextAnswer);
}

}  // namespace
}  // namespace vkt::net
