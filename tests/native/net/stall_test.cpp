// Servers that accept a connection and then stay silent: every request gives up after 20 s of
// waiting with the time-out sentence. The three requests run side by side to wait only once.
#include <gtest/gtest.h>

#include <future>

#include "loopback.hpp"
#include "online/server_status.hpp"
#include "update/check.hpp"
#include "update/install.hpp"

namespace vkt::update {
namespace {

TEST(Stall, SilentServersTimeOut) {
  // Silent from the start, or silent after the first bytes of the body.
  auto wait_for_client = [](test::RawServer* self, int fd) {
    test::hold_open(fd, self->stopping());
  };
  test::RawServer* silent_ptr = nullptr;
  test::RawServer silent([&](int fd) { wait_for_client(silent_ptr, fd); });
  silent_ptr = &silent;
  test::RawServer* stalling_ptr = nullptr;
  test::RawServer stalling([&](int fd) {
    test::read_request_head(fd);
    test::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nPK");
    wait_for_client(stalling_ptr, fd);
  });
  stalling_ptr = &stalling;
  test::TempDir data;

  auto check = std::async(std::launch::async, [&] {
    return find_latest_release_from(silent.base() + "/latest", data.path(), "linux");
  });
  auto status =
      std::async(std::launch::async, [&] { return online::server_status(silent.base()); });
  auto install = std::async(std::launch::async, [&] {
    Place place{data / "game", data / "game", {}, false};
    // One attempt: a download tries a stalled read again, each after another 20 s.
    Sources once;
    once.download_pauses.clear();
    return install_release(
        place, Release{"0.9.0", stalling.base() + "/p.zip", std::string(64, 'a'), 0, "", "", ""},
        once);
  });

  auto found = check.get();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(),
            "Couldn't reach your update source (your connection timed out). "
            "You can still play " +
                std::string(build::version) + ".");
  auto down = status.get();
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error(), "Couldn't reach the race server (your connection timed out).");
  auto installed = install.get();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().player,
            "Update failed: the download couldn't reach the download server (your connection "
            "timed out).");
}

}  // namespace
}  // namespace vkt::update
