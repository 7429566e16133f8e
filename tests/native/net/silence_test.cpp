// The client's own time-out: a server that goes silent, before the answer's head or inside its
// body, is given up on after 20 s of waiting as TimedOut. Both requests run side by side to wait
// only once. (stall_test shows the same through every caller, where those are built.)
#include <gtest/gtest.h>

#include <future>

#include "loopback.hpp"
#include "net/http.hpp"

namespace vkt::net {
namespace {

TEST(Silence, ASilentServerTimesOut) {
  test::RawServer* silent_ptr = nullptr;
  test::RawServer silent([&](int fd) { test::hold_open(fd, silent_ptr->stopping()); });
  silent_ptr = &silent;
  test::RawServer* stalling_ptr = nullptr;
  test::RawServer stalling([&](int fd) {
    test::read_request_head(fd);
    test::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nPK");
    test::hold_open(fd, stalling_ptr->stopping());
  });
  stalling_ptr = &stalling;

  auto head = std::async(std::launch::async, [&] { return get_text(silent.base() + "/", true); });
  auto body =
      std::async(std::launch::async, [&] { return get_text(stalling.base() + "/p.zip", false); });

  auto no_head = head.get();
  ASSERT_FALSE(no_head);
  EXPECT_EQ(no_head.error().kind, Kind::TimedOut) << no_head.error().text;
  EXPECT_FALSE(no_head.error().reading);
  auto no_body = body.get();
  ASSERT_FALSE(no_body);
  EXPECT_EQ(no_body.error().kind, Kind::TimedOut) << no_body.error().text;
  EXPECT_TRUE(no_body.error().reading);
}

}  // namespace
}  // namespace vkt::net
