// The race server's status: the lobby address made from the setting, the reduction of its
// answer, and a real loopback server answering (or not).
#include <gtest/gtest.h>

#include "loopback.hpp"
#include "online/server_status.hpp"

namespace vkt::online {
namespace {

TEST(ServerStatus, AddressFromTheSetting) {
  const std::pair<const char*, const char*> cases[] = {
      {"wss://race.test/", "https://race.test/v1/lobbies"},
      {"wss://race.test///", "https://race.test/v1/lobbies"},
      {"ws://race.test:8080", "http://race.test:8080/v1/lobbies"},
      {"https://race.test", "https://race.test/v1/lobbies"},
      {"", "/v1/lobbies"},
  };
  for (const auto& [server, address] : cases)
    EXPECT_EQ(status_address(server), address) << server;
}

TEST(ServerStatus, ReducesTheLobbyList) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"lobbies":[{"players":2},{"players":5},{}],"minVersion":"0.9"})",
       R"({"races":3,"riders":7,"min_version":"0.9"})"},
      {R"({"lobbies":[{"players":-1},{"players":1.5},{"players":"4"},3,{"players":1}]})",
       R"({"races":5,"riders":1,"min_version":""})"},
      {R"({"lobbies":{"players":3},"minVersion":9})", R"({"races":0,"riders":0,"min_version":""})"},
      {R"([{"players":3}])", R"({"races":0,"riders":0,"min_version":""})"},
      {R"({"lobbies":[{"players":18446744073709551615},{"players":1}]})",
       R"({"races":2,"riders":18446744073709551615,"min_version":""})"},
  };
  for (const auto& [answer, reduced] : cases) {
    EXPECT_EQ(dump(reduce_status(json::parse(answer))), reduced) << answer;
  }
}

TEST(ServerStatus, AsksTheServer) {
  test::WebServer tls(test::WebServer::Tls::trusted);
  std::string accept;
  tls.routes().Get("/v1/lobbies", [&](const httplib::Request& req, httplib::Response& res) {
    accept = req.get_header_value("Accept");
    res.set_content(R"({"lobbies":[{"players":2},{"players":5},{"id":"x"}],"minVersion":"0.9"})",
                    "application/json");
  });
  tls.start();
  std::string wss = "wss" + tls.base().substr(5) + "/";
  auto status = server_status(wss, {test::certificates().ca_cert});
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(dump(*status), R"({"races":3,"riders":7,"min_version":"0.9"})");
  EXPECT_EQ(accept, "application/json");

  test::WebServer plain;
  plain.routes().Get("/v1/lobbies", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html>maintenance</html>", "text/html");
  });
  // Longer than any answer is let to be, though it is JSON.
  plain.routes().Get("/huge/v1/lobbies", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("[" + std::string(5 << 20, ' ') + "]", "application/json");
  });
  plain.routes().Get("/down/v1/lobbies",
                     [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
  plain.start();
  std::string ws = "ws" + plain.base().substr(4);
  const std::pair<std::string, std::string> failures[] = {
      {ws, "Couldn't reach the race server (the answer wasn't usable)."},
      {ws + "/down", "Couldn't reach the race server (a server error, HTTP 503)."},
#ifndef _WIN32
      // Under Wine the test's server can stay blocked writing the answer the client left: this
      // row hangs there now and then (the bound itself is tested there by the HTTP client's tests).
      {ws + "/huge", "Couldn't reach the race server (the answer wasn't usable)."},
#endif
      {"ws://127.0.0.1:" + std::to_string(test::closed_port()),
       "Couldn't reach the race server (the connection was refused)."},
      {wss, "Couldn't reach the race server (a secure connection couldn't be made)."},
      {"", "Couldn't reach the race server (a network error)."},
  };
  for (const auto& [server, message] : failures) {
    auto failed = server_status(server);
    ASSERT_FALSE(failed) << server;
    EXPECT_EQ(failed.error(), message) << server;
  }
}

}  // namespace
}  // namespace vkt::online
