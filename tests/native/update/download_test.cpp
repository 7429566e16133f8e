// The package download against a loopback server that sends more than was declared: it stops
// once the bytes pass the size the release or the answer gave, without reading the rest.
#include <gtest/gtest.h>

#include <atomic>

#include "loopback.hpp"
#include "update/download.hpp"

namespace vkt::update {
namespace {

namespace fs = std::filesystem;

TEST(Download, StopsOnceItPassesTheDeclaredSize) {
  constexpr std::uint64_t kOffered = 256ull << 20;
  constexpr std::size_t kChunk = 64 * 1024;
  constexpr std::uint64_t kDeclared = 1 << 20;
  test::WebServer server;
  std::atomic<std::uint64_t> sent{0};
  auto provide = [&sent](std::size_t offset, httplib::DataSink& sink) {
    if (offset >= kOffered) {
      sink.done();
      return true;
    }
    std::string bytes(kChunk, 'z');
    sent += kChunk;
    return sink.write(bytes.data(), bytes.size());
  };
  server.routes().Get("/declared.zip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(kOffered, "application/zip",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               return provide(offset, sink);
                             });
  });
  server.routes().Get("/streamed.zip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider(
        "application/zip",
        [&](std::size_t offset, httplib::DataSink& sink) { return provide(offset, sink); });
  });
  server.start();

  test::TempDir dir;
  // The answer declares 256 MiB, or nothing; the release says 1 MiB either way.
  for (const char* path : {"/declared.zip", "/streamed.zip"}) {
    SCOPED_TRACE(path);
    sent = 0;
    Release release{"0.9.0", server.base() + path, std::string(64, 'a'), kDeclared, "", "", ""};
    auto done = download_package(release, dir / "package.zip");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().player, "Update failed: the download arrived damaged; try again.");
    EXPECT_EQ(done.error().detail,
              "download " + release.url + ": more than the 1048576 bytes declared arrived");
    EXPECT_LE(fs::file_size(dir / "package.zip"), kDeclared);
    // The server's socket buffers may take some more; nowhere near the whole answer.
    EXPECT_LT(sent.load(), 64u << 20);
  }
}

}  // namespace
}  // namespace vkt::update
