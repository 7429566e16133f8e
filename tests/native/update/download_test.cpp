// The package download against loopback servers: one that sends more than was declared (it stops
// once the bytes pass the size the release or the answer gave, without reading the rest), and one
// on raw sockets that serves ranges and cuts its answers at chosen bytes, answers errors, ignores
// ranges or changes the file between attempts. At the end the file holds exactly the package.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <random>

#include "common/text.hpp"
#include "loopback.hpp"
#include "update/download.hpp"

namespace vkt::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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

// Random bytes a little over 1 MiB: four whole 256 KiB pieces and a part of one.
std::string package_bytes(unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes((1u << 20) + 1234, '\0');
  for (char& c : bytes)
    c = static_cast<char>(random());
  return bytes;
}

enum class Validator { etag, date, weak_etag, none };

// What the server does with one request, by its number.
struct Plan {
  std::optional<std::uint64_t> cut;  // closes the connection once the file up to here is sent
  int status = 0;                    // answers this status, without a body, instead
  bool change = false;               // the file is the second one from this request on
  // A 206 that doesn't fit: its Content-Range for a request from `from` of a file of `size`.
  std::function<std::string(std::uint64_t from, std::uint64_t size)> range;
};

// A download server on raw sockets: each request gets its plan, answers a Range (only with an
// If-Range that names the file's validator, or none) with 206 and the rest of the file, and
// records what it was asked and what it sent.
class PackageServer {
 public:
  struct Asked {
    std::string range;
    std::string if_range;
    std::chrono::steady_clock::time_point at;
    std::uint64_t sent = 0;  // the body's bytes it sends (all, unless the client stops)
  };

  PackageServer(std::string first, std::string second, Validator validator, bool ranges,
                std::vector<Plan> plans)
      : file_(std::move(first)),
        second_(std::move(second)),
        validator_(validator),
        ranges_(ranges),
        plans_(std::move(plans)),
        raw_([this](int fd) { serve(fd); }) {}

  std::string url() const { return raw_.base() + "/package.zip"; }
  std::vector<Asked> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  std::string validator(int version) const {
    switch (validator_) {
      case Validator::etag:
        return "\"v" + std::to_string(version) + "\"";
      case Validator::date:
        return "Mon, 14 Dec 2026 1" + std::to_string(version) + ":00:00 GMT";
      case Validator::weak_etag:
        return "W/\"v" + std::to_string(version) + "\"";
      case Validator::none:
        break;
    }
    return "";
  }

 private:
  static std::string header(const std::string& head, std::string_view name) {
    std::size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size()) {
      std::size_t end = head.find("\r\n", at + 2);
      std::string_view line(head.data() + at + 2, end - at - 2);
      auto colon = line.find(':');
      if (colon != std::string_view::npos && lower_ascii(line.substr(0, colon)) == name) {
        return std::string(trim_line_space(line.substr(colon + 1)));
      }
      at = end;
    }
    return "";
  }

  void serve(int fd) {
    std::string head = test::read_request_head(fd);
    std::unique_lock lock(mutex_);
    std::size_t number = asked_.size();
    asked_.push_back(
        {header(head, "range"), header(head, "if-range"), std::chrono::steady_clock::now(), 0});
    Plan plan = number < plans_.size() ? plans_[number] : Plan{};
    if (plan.change) version_ = 2;
    const std::string& file = version_ == 1 ? file_ : second_;
    std::string validator = this->validator(version_);
    Asked asked = asked_.back();
    lock.unlock();

    std::uint64_t size = file.size();
    if (plan.status != 0) {
      test::send_all(fd, "HTTP/1.1 " + std::to_string(plan.status) +
                             " No\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    std::uint64_t from = 0;
    std::string answer = "HTTP/1.1 200 OK\r\n";
    bool ranged = ranges_ && asked.range.starts_with("bytes=") && asked.range.ends_with("-") &&
                  (asked.if_range.empty() || asked.if_range == validator);
    if (ranged) {
      from = parse_whole_number(asked.range.substr(6, asked.range.size() - 7)).value_or(0);
      if (from >= size) {
        test::send_all(fd, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                               std::to_string(size) +
                               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
      }
      std::string range = plan.range ? plan.range(from, size)
                                     : "bytes " + std::to_string(from) + "-" +
                                           std::to_string(size - 1) + "/" + std::to_string(size);
      answer = "HTTP/1.1 206 Partial Content\r\nContent-Range: " + range + "\r\n";
    }
    if (ranges_) answer += "Accept-Ranges: bytes\r\n";
    if (validator_ == Validator::date) {
      answer += "Last-Modified: " + validator + "\r\n";
    } else if (validator_ != Validator::none) {
      answer += "ETag: " + validator + "\r\n";
    }
    answer += "Content-Length: " + std::to_string(size - from) + "\r\nConnection: close\r\n\r\n";
    std::uint64_t end = std::max(from, std::min(size, plan.cut.value_or(size)));
    // Noted before it is sent: the client may have all of it before this thread runs again.
    lock.lock();
    asked_[number].sent = end - from;
    lock.unlock();
    test::send_all(fd, answer);
    test::send_all(fd, std::string_view(file).substr(from, end - from));
  }

  std::string file_;
  std::string second_;
  Validator validator_;
  bool ranges_;
  std::vector<Plan> plans_;
  mutable std::mutex mutex_;
  std::vector<Asked> asked_;  // guarded by mutex_
  int version_ = 1;           // guarded by mutex_
  test::RawServer raw_;       // last: it stops before what its connections use goes
};

// A download with short pauses, recording its progress reports.
struct Downloader {
  test::TempDir dir;
  Sources sources;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> events;

  Downloader() { sources.download_pauses.assign(4, 1ms); }
  fs::path file() const { return dir / "package.zip"; }
  InstallOutcome operator()(const std::string& url, const std::string& bytes) {
    return (*this)(Release{"0.9.0", url, test::sha256_hex(bytes), bytes.size(), "", "", ""});
  }
  InstallOutcome operator()(const Release& release) {
    events.clear();
    return download_package(
        release, file(), sources,
        [this](std::uint64_t done, std::uint64_t total) { events.emplace_back(done, total); });
  }
};

std::string ranges_asked(const PackageServer& server) {
  std::string out;
  auto asked = server.asked();
  for (std::size_t i = 0; i < asked.size(); ++i) {
    out += (i == 0 ? "" : " | ") + asked[i].range +
           (asked[i].if_range.empty() ? "" : " if " + asked[i].if_range);
  }
  return out;
}

TEST(Download, ResumesWhereACutLeftOff) {
  const std::string package = package_bytes(1);
  const std::uint64_t size = package.size();
  struct Case {
    const char* name;
    std::vector<std::uint64_t> cuts;  // one request each, then one that is let through
    Validator validator = Validator::etag;
  };
  const Case cases[] = {
      {"right after the headers", {0}},
      {"in the middle of a piece", {100000}},
      {"at a 256 KiB boundary", {262144}},
      {"one byte before the end", {size - 1}},
      {"four times, as often as it tries", {0, 100000, 262144, size - 1}},
      {"with a Last-Modified date and no ETag", {300000, 700001}, Validator::date},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Plan> plans;
    for (std::uint64_t cut : c.cuts)
      plans.push_back({.cut = cut});
    PackageServer server(package, "", c.validator, true, plans);
    Downloader download;
    auto done = download(server.url(), package);
    if (!done) {
      ADD_FAILURE() << done.error().detail;
      continue;
    }
    EXPECT_EQ(test::read_file(download.file()), package);

    // Each request after a cut asks for the bytes after those on disk, if the file is the same.
    auto asked = server.asked();
    if (asked.size() != c.cuts.size() + 1) {
      ADD_FAILURE() << asked.size() << " requests";
      continue;
    }
    std::uint64_t sent = 0;
    for (std::size_t i = 0; i < asked.size(); ++i) {
      SCOPED_TRACE(i);
      sent += asked[i].sent;
      std::uint64_t from = i == 0 ? 0 : c.cuts[i - 1];
      EXPECT_EQ(asked[i].range, from == 0 ? "" : "bytes=" + std::to_string(from) + "-");
      EXPECT_EQ(asked[i].if_range, from == 0 ? "" : server.validator(1));
    }
    EXPECT_EQ(sent, size) << "every byte is sent once";

    // Progress only goes forward, to the whole size.
    ASSERT_FALSE(download.events.empty());
    for (std::size_t i = 0; i < download.events.size(); ++i) {
      EXPECT_EQ(download.events[i].second, size);
      if (i > 0) {
        EXPECT_GT(download.events[i].first, download.events[i - 1].first);
      }
    }
    EXPECT_EQ(download.events.back().first, size);
  }
}

TEST(Download, GivesUpClearlyAfterTheAttempts) {
  const std::string package = package_bytes(1);
  // Every answer is cut, each a little further on.
  std::vector<Plan> plans;
  for (std::uint64_t cut = 200000; cut <= 1000000; cut += 200000)
    plans.push_back({.cut = cut});
  PackageServer server(package, "", Validator::etag, true, plans);
  Downloader download;
  download.sources.download_pauses = {20ms, 40ms, 80ms, 160ms};
  auto done = download(server.url(), package);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().player,
            "Update failed: the download couldn't reach the download server (the connection was "
            "cut).");
  EXPECT_TRUE(done.error().detail.starts_with("download " + server.url() + ": "))
      << done.error().detail;
  EXPECT_TRUE(done.error().detail.ends_with(
      " (5 attempts: Cut at 200000 bytes, Cut at 400000 bytes, Cut at 600000 bytes, Cut at "
      "800000 bytes, Cut at 1000000 bytes)"))
      << done.error().detail;

  auto asked = server.asked();
  ASSERT_EQ(asked.size(), 5u);
  for (std::size_t i = 1; i < asked.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(asked[i].range, "bytes=" + std::to_string(200000 * i) + "-");
    // The pause before each attempt grows (the transfer itself adds to the gap, never takes).
    EXPECT_GE(asked[i].at - asked[i - 1].at, download.sources.download_pauses[i - 1]);
  }
  for (std::size_t i = 1; i < download.events.size(); ++i)
    EXPECT_GT(download.events[i].first, download.events[i - 1].first);
}

TEST(Download, TakesTheWholeFileWhenTheRestCantBeHad) {
  const std::string first = package_bytes(1);
  const std::string second = package_bytes(2);
  const std::uint64_t size = first.size();
  auto elsewhere = [](std::uint64_t from, std::uint64_t whole) {
    return "bytes " + std::to_string(from + 1000) + "-" + std::to_string(whole - 1) + "/" +
           std::to_string(whole);
  };
  auto longer = [](std::uint64_t from, std::uint64_t whole) {
    return "bytes " + std::to_string(from) + "-" + std::to_string(whole) + "/" +
           std::to_string(whole + 1);
  };
  struct Case {
    const char* name;
    Validator validator;
    bool ranges;
    std::vector<Plan> plans;
    std::string ranges_asked;  // as ranges_asked() writes them
    bool changed = false;      // the second file is the release's
  };
  const std::string etag = "\"v1\"";
  const std::string date = "Mon, 14 Dec 2026 11:00:00 GMT";
  const Case cases[] = {
      {"a server that ignores Range",
       Validator::etag,
       false,
       {{.cut = 300000}, {.cut = 700000}},
       " | bytes=300000- if " + etag + " | bytes=700000- if " + etag},
      {"a file changed between attempts (ETag)",
       Validator::etag,
       true,
       {{.cut = 400000}, {.change = true}},
       " | bytes=400000- if " + etag,
       true},
      {"a file changed between attempts (date)",
       Validator::date,
       true,
       {{.cut = 400000}, {.change = true}},
       " | bytes=400000- if " + date,
       true},
      {"a 206 that starts elsewhere",
       Validator::etag,
       true,
       {{.cut = 400000}, {.range = elsewhere}},
       " | bytes=400000- if " + etag + " | "},
      {"a 206 of another whole length",
       Validator::etag,
       true,
       {{.cut = 400000}, {.range = longer}},
       " | bytes=400000- if " + etag + " | "},
      {"a 416",
       Validator::etag,
       true,
       {{.cut = 400000}, {.status = 416}},
       " | bytes=400000- if " + etag + " | "},
      {"only a weak ETag", Validator::weak_etag, true, {{.cut = 400000}}, " | "},
      {"neither ETag nor date", Validator::none, true, {{.cut = 400000}}, " | "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackageServer server(first, second, c.validator, c.ranges, c.plans);
    const std::string& expected = c.changed ? second : first;
    Downloader download;
    auto done = download(server.url(), expected);
    if (!done) {
      ADD_FAILURE() << done.error().detail;
      continue;
    }
    EXPECT_EQ(test::read_file(download.file()), expected);
    EXPECT_EQ(ranges_asked(server), c.ranges_asked);
    // Refused ranges are asked for no more: the last request takes the whole file.
    EXPECT_EQ(server.asked().back().sent, size);
    EXPECT_EQ(download.events.back(), std::make_pair(size, size));
  }
}

TEST(Download, TriesAgainOnlyWhatAnotherAttemptCanMend) {
  const std::string package = package_bytes(1);
  const std::string kRefused =
      "Update failed: the download couldn't reach the download server (the request was refused, "
      "HTTP 404).";
  struct Case {
    const char* name;
    std::vector<Plan> plans;
    std::size_t requests;
    std::string player;         // empty: the download succeeds
    std::string attempts = "";  // the detail's end
    bool damaged = false;       // the release's digest is another file's
  };
  const Case cases[] = {
      {"a server error at once", {{.status = 503}}, 2, ""},
      {"a server error after a cut", {{.cut = 300000}, {.status = 502}}, 3, ""},
      {"not found", {{.status = 404}}, 1, kRefused},
      {"not found after a cut",
       {{.cut = 300000}, {.status = 404}},
       2,
       kRefused,
       " (2 attempts: Cut at 300000 bytes, Http(404) at 300000 bytes)"},
      {"rate limited",
       {{.status = 429}},
       1,
       "Update failed: the download server is limiting downloads from your connection; try "
       "again later."},
      {"damaged", {}, 1, "Update failed: the download arrived damaged; try again.", "", true},
      {"damaged after a cut",
       {{.cut = 300000}},
       2,
       "Update failed: the download arrived damaged; try again.",
       " (2 attempts: Cut at 300000 bytes, to the end at " + std::to_string(package.size()) +
           " bytes)",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackageServer server(package, "", Validator::etag, true, c.plans);
    Downloader download;
    Release release{"0.9.0", server.url(), "", package.size(), "", "", ""};
    release.sha256 = test::sha256_hex(c.damaged ? "other" : package);
    auto done = download(release);
    EXPECT_EQ(server.asked().size(), c.requests);
    if (c.player.empty()) {
      EXPECT_TRUE(done) << done.error().detail;
      if (done) {
        EXPECT_EQ(test::read_file(download.file()), package);
      }
      continue;
    }
    if (done) {
      ADD_FAILURE() << "downloaded";
      continue;
    }
    EXPECT_EQ(done.error().player, c.player);
    EXPECT_TRUE(done.error().detail.ends_with(c.attempts)) << done.error().detail;
    if (c.attempts.empty()) {
      EXPECT_EQ(done.error().detail.find("attempts"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace vkt::update
