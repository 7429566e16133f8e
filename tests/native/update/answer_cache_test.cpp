// The update check's kept answers against a loopback site that plays GitHub the way it answers
// conditional requests: an ETag with every answer, 304 Not Modified to an If-None-Match that
// matches, and 403 with the rate-limit headers when it is limiting.
#include <gtest/gtest.h>

#include "loopback.hpp"
#include "update/answer_cache.hpp"
#include "update/check.hpp"

namespace vkt::update {
namespace {

namespace fs = std::filesystem;

const std::string kDigest(64, 'a');
const std::string kTail = "You can still play " + std::string(build::version) + ".";
constexpr const char* kGithub = "/api/repos/o/r/releases/latest";
constexpr const char* kBackup = "/backup/v1/latest";

json github_release(const std::string& version, json extra_assets = json::array()) {
  json assets = {{{"name", "VelmoorQuenra-" + version + "-linux.zip"},
                  {"browser_download_url", "https://dl.test/" + version + ".zip"},
                  {"size", 1234},
                  {"digest", "sha256:" + kDigest}}};
  for (json& a : extra_assets)
    assets.push_back(std::move(a));
  return {{"tag_name", "v" + version},
          {"html_url", "https://github.test/o/r/releases/tag/v" + version},
          {"body", "* notes of " + version},
          {"published_at", "2024-05-01T10:00:00Z"},
          {"assets", std::move(assets)}};
}

// One loopback site for GitHub's endpoint, the backup and a manifest asset. Each path's answer
// has a body and an ETag ("" sends none); what every request asked with is recorded.
class ConditionalSite {
 public:
  ConditionalSite() {
    server_.routes().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::function<void()> on_conditional;
      {
        std::lock_guard lock(mutex_);
        std::string condition = req.get_header_value("If-None-Match");
        seen_[req.path].push_back(condition);
        if (limited_ && req.path == kGithub) {
          res.status = 403;
          res.set_header("x-ratelimit-limit", "60");
          res.set_header("x-ratelimit-remaining", "0");
          res.set_content(R"({"message":"API rate limit exceeded"})", "application/json");
          return;
        }
        auto it = answers_.find(req.path);
        if (it == answers_.end()) {
          res.status = 500;
          return;
        }
        if (!it->second.etag.empty()) res.set_header("ETag", it->second.etag);
        if (!condition.empty() && condition == it->second.etag) {
          res.status = 304;
          on_conditional = on_conditional_;
        } else {
          res.status = 200;
          res.set_content(it->second.body, "application/json");
        }
      }
      if (on_conditional) on_conditional();
    });
    server_.start();
  }

  void answer(const std::string& path, const json& body, std::string etag) {
    std::lock_guard lock(mutex_);
    answers_[path] = {dump(body), std::move(etag)};
  }
  void limit(bool on) {
    std::lock_guard lock(mutex_);
    limited_ = on;
  }
  // Run (outside the lock) before a 304 goes out.
  void on_conditional(std::function<void()> step) {
    std::lock_guard lock(mutex_);
    on_conditional_ = std::move(step);
  }
  // The If-None-Match of each request to the path ("" for none), and forgets them.
  std::vector<std::string> seen(const std::string& path) {
    std::lock_guard lock(mutex_);
    return std::exchange(seen_[path], {});
  }
  void forget_seen() {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }
  std::string url(const std::string& path) const { return server_.base() + path; }
  Sources sources() const {
    Sources s;
    s.github_api = server_.base() + "/api";
    s.github_web = "https://github.test";
    s.github_repo = "o/r";
    s.backup_url = server_.base() + "/backup";
    return s;
  }

 private:
  struct Answer {
    std::string body;
    std::string etag;
  };
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;                 // guarded by mutex_
  std::map<std::string, std::vector<std::string>> seen_;  // guarded by mutex_
  bool limited_ = false;                                  // guarded by mutex_
  std::function<void()> on_conditional_;                  // guarded by mutex_
  test::WebServer server_;
};

using Strings = std::vector<std::string>;

Found check(const ConditionalSite& site, const test::TempDir& data, const std::string& own = "") {
  return find_latest_release_from(own, data.path(), "linux", site.sources());
}

std::string version_of(const Found& found) {
  if (!found) return "failed: " + found.error();
  return *found ? (*found)->version : "none";
}

std::vector<fs::path> kept_files(const test::TempDir& data) {
  std::vector<fs::path> files;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(data / kKeptAnswersFolder, ignored))
    files.push_back(entry.path());
  return files;
}

TEST(KeptAnswers, ANotModifiedAnswerReusesTheKeptOne) {
  test::TempDir data;
  ConditionalSite site;
  // A release that names a manifest asset: both answers are kept, each by its own address.
  json manifest = {{"version", "0.9.0"},
                   {"platforms", {{"linux", {{"url", "pkg/l.zip"}, {"sha256", kDigest}}}}}};
  site.answer("/assets/latest.json", manifest, "\"m1\"");
  site.answer(
      kGithub,
      github_release("0.9.0", {{{"name", "latest.json"},
                                {"browser_download_url", site.url("/assets/latest.json")}}}),
      "W/\"g1\"");
  Found fresh = check(site, data);
  ASSERT_TRUE(fresh && *fresh) << version_of(fresh);
  EXPECT_EQ(site.seen(kGithub), Strings{""});
  EXPECT_EQ(site.seen("/assets/latest.json"), Strings{""});
  EXPECT_EQ(kept_files(data).size(), 2u);

  Found again = check(site, data);
  ASSERT_TRUE(again && *again) << version_of(again);
  EXPECT_EQ(to_json(**again), to_json(**fresh));
  EXPECT_EQ((*again)->url, site.url("/assets/pkg/l.zip"));
  EXPECT_EQ((*again)->notes, "* notes of 0.9.0");
  EXPECT_EQ(site.seen(kGithub), Strings{"W/\"g1\""});
  EXPECT_EQ(site.seen("/assets/latest.json"), Strings{"\"m1\""});
  EXPECT_EQ(site.seen(kBackup), Strings{});

  // The kept file is named by a digest of the address, never by the address.
  fs::path file = kept_answer_file(data.path(), site.url(kGithub));
  EXPECT_EQ(file.parent_path(), data / kKeptAnswersFolder);
  EXPECT_EQ(file.filename().string().size(), 64u + std::string(".answer").size());
  EXPECT_NE(kept_answer_file(data.path(), site.url(kGithub) + "?x"), file);
}

TEST(KeptAnswers, AChangedAnswerReplacesTheKeptOne) {
  test::TempDir data;
  ConditionalSite site;
  site.answer(kGithub, github_release("0.9.0"), "\"a\"");
  ASSERT_EQ(version_of(check(site, data)), "0.9.0");
  site.answer(kGithub, github_release("0.9.1"), "\"b\"");
  ASSERT_EQ(version_of(check(site, data)), "0.9.1");
  EXPECT_EQ(site.seen(kGithub), (Strings{"", "\"a\""}));
  auto kept = find_kept_answer(data.path(), site.url(kGithub));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->etag, "\"b\"");
  EXPECT_EQ(json::parse(kept->body), github_release("0.9.1"));
  // The new one is what a 304 gives from now on.
  EXPECT_EQ(version_of(check(site, data)), "0.9.1");
  EXPECT_EQ(site.seen(kGithub), Strings{"\"b\""});
  EXPECT_EQ(kept_files(data).size(), 1u);
}

// Only a good answer that came with an ETag is kept; every other check asks as before.
TEST(KeptAnswers, NothingIsKeptWithoutAnETagOrAGoodAnswer) {
  ConditionalSite site;
  json no_digest = github_release("0.9.0");
  no_digest["assets"][0].erase("digest");
  const std::string downloads = "https://github.test/o/r/releases/download/";
  json inside = {
      {"version", "0.9.0"},
      {"platforms", {{"linux", {{"url", downloads + "v0.9.0/l.zip"}, {"sha256", kDigest}}}}}};
  json outside = {
      {"version", "0.9.0"},
      {"platforms", {{"linux", {{"url", "https://evil.test/l.zip"}, {"sha256", kDigest}}}}}};
  struct Case {
    const char* name;
    json github;
    std::string github_etag;
    json backup;
    std::string backup_etag;
    std::string found;
  };
  const Case cases[] = {
      {"GitHub sends no ETag", github_release("0.9.0"), "", inside, "\"b\"", "0.9.0"},
      {"GitHub's answer has no digest", no_digest, "\"g\"", inside, "", "0.9.0"},
      {"the backup names a download outside the releases", no_digest, "\"g\"", outside, "\"b\"",
       "failed: Couldn't reach GitHub or the backup server (the answer wasn't usable). " + kTail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir data;
    site.answer(kGithub, c.github, c.github_etag);
    site.answer(kBackup, c.backup, c.backup_etag);
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(version_of(check(site, data)), c.found);
      EXPECT_EQ(kept_files(data), std::vector<fs::path>{});
    }
    for (const char* path : {kGithub, kBackup}) {
      for (const std::string& condition : site.seen(path))
        EXPECT_EQ(condition, "") << path;
    }
  }

  // A source that stops sending ETags leaves nothing kept behind.
  test::TempDir data;
  site.answer(kGithub, github_release("0.9.0"), "\"g\"");
  ASSERT_EQ(version_of(check(site, data)), "0.9.0");
  ASSERT_EQ(kept_files(data).size(), 1u);
  site.answer(kGithub, github_release("0.9.1"), "");
  EXPECT_EQ(version_of(check(site, data)), "0.9.1");
  EXPECT_EQ(kept_files(data), std::vector<fs::path>{});
}

// The player's own source and the backup are kept each by their full address.
TEST(KeptAnswers, TheOwnSourceAndTheBackupAreKeptByTheirAddress) {
  test::TempDir data;
  ConditionalSite site;
  json manifest = {{"version", "1.0.0"},
                   {"platforms", {{"linux", {{"url", "l.zip"}, {"sha256", kDigest}}}}}};
  site.answer("/own", manifest, "\"o\"");
  for (const std::string& own : {site.url("/own?a"), site.url("/own?b"), site.url("/own?a")})
    ASSERT_EQ(version_of(check(site, data, own)), "1.0.0");
  EXPECT_EQ(site.seen("/own"), (Strings{"", "", "\"o\""}));

  // GitHub limiting: the backup's answer is kept and reused.
  site.limit(true);
  site.answer(kBackup,
              {{"version", "0.9.0"},
               {"platforms",
                {{"linux",
                  {{"url", "https://github.test/o/r/releases/download/v0.9.0/l.zip"},
                   {"sha256", kDigest}}}}}},
              "\"b\"");
  ASSERT_EQ(version_of(check(site, data)), "0.9.0");
  ASSERT_EQ(version_of(check(site, data)), "0.9.0");
  EXPECT_EQ(site.seen(kBackup), (Strings{"", "\"b\""}));
  EXPECT_EQ(kept_files(data).size(), 3u);
}

// A kept file that does not read whole is removed and the source asked without a condition.
TEST(KeptAnswers, ADamagedKeptFileIsIgnored) {
  ConditionalSite site;
  site.answer(kGithub, github_release("0.9.0"), "\"g\"");
  const std::string address = site.url(kGithub);
  using Damage = std::function<std::string(std::string)>;
  const std::pair<const char*, Damage> damages[] = {
      {"a byte of the body changed",
       [](std::string s) {
         s.back() ^= 1;
         return s;
       }},
      {"cut short", [](std::string s) { return s.substr(0, s.size() - 10); }},
      {"cut in its head", [](std::string s) { return s.substr(0, 20); }},
      {"empty", [](std::string) { return std::string(); }},
      {"another format", [](std::string s) { return s.replace(s.find(" 1\n"), 3, " 2\n"); }},
      {"another address's file",
       [&](std::string s) { return s.replace(s.find(address), address.size(), address + "x"); }},
      {"an ETag with a line break",
       [](std::string s) { return s.replace(s.find("\"g\""), 3, "\"g\r\""); }},
      {"longer than any kept answer", [](std::string s) { return s + std::string(5 << 20, ' '); }},
      {"not text at all", [](std::string) { return std::string("\0\xff\n\n\n\n", 6); }},
  };
  for (const auto& [name, damage] : damages) {
    SCOPED_TRACE(name);
    test::TempDir data;
    ASSERT_EQ(version_of(check(site, data)), "0.9.0");
    fs::path file = kept_answer_file(data.path(), address);
    std::string good = test::read_file(file);
    ASSERT_FALSE(good.empty());
    test::write_file(file, damage(good));
    site.forget_seen();
    EXPECT_EQ(version_of(check(site, data)), "0.9.0");
    EXPECT_EQ(site.seen(kGithub), Strings{""});
    EXPECT_EQ(test::read_file(file), good);  // kept afresh
  }

  // A folder in the file's place is passed over (and nothing is kept there).
  test::TempDir data;
  fs::create_directories(kept_answer_file(data.path(), address) / "inner");
  EXPECT_EQ(version_of(check(site, data)), "0.9.0");
  EXPECT_EQ(version_of(check(site, data)), "0.9.0");
}

// A 304 must never fail the check for want of a usable kept answer.
TEST(KeptAnswers, ANotModifiedAnswerWithoutAUsableKeptAnswerAsksAgain) {
  ConditionalSite site;
  site.answer(kGithub, github_release("0.9.0"), "\"g\"");
  const std::string address = site.url(kGithub);

  // A kept answer, whole and unchanged, that no longer reads as a release (written by another
  // version, say): asked again without the condition, and replaced.
  json no_digest = github_release("0.9.0");
  no_digest["assets"][0].erase("digest");
  for (const std::string& body : {std::string("{not json"), dump(no_digest)}) {
    SCOPED_TRACE(body);
    test::TempDir data;
    ASSERT_TRUE(keep_answer(data.path(), address, {"\"g\"", body}));
    EXPECT_EQ(version_of(check(site, data)), "0.9.0");
    EXPECT_EQ(site.seen(kGithub), (Strings{"\"g\"", ""}));
    auto kept = find_kept_answer(data.path(), address);
    ASSERT_TRUE(kept);
    EXPECT_EQ(json::parse(kept->body), github_release("0.9.0"));
    EXPECT_TRUE(test::read_file(data / "launcher.log").empty());
  }

  // The kept file removed while the request is under way: the answer read before it stands.
  test::TempDir data;
  ASSERT_EQ(version_of(check(site, data)), "0.9.0");
  site.forget_seen();
  site.on_conditional([&] { fs::remove_all(data / kKeptAnswersFolder); });
  EXPECT_EQ(version_of(check(site, data)), "0.9.0");
  EXPECT_EQ(site.seen(kGithub), Strings{"\"g\""});
  site.on_conditional(nullptr);
  // The next check has nothing kept and asks plainly, then keeps again.
  EXPECT_EQ(version_of(check(site, data)), "0.9.0");
  EXPECT_EQ(site.seen(kGithub), Strings{""});
  EXPECT_EQ(kept_files(data).size(), 1u);
}

// A kept answer is no stand-in for GitHub while it is limiting: the check fails as it always
// has (the backup is asked), and the kept answer is there again once the limit is over.
TEST(KeptAnswers, RateLimitingStillFailsTheCheck) {
  test::TempDir data;
  ConditionalSite site;
  site.answer(kGithub, github_release("0.9.0"), "\"g\"");
  ASSERT_EQ(version_of(check(site, data)), "0.9.0");
  site.limit(true);  // the backup answers 500: it has no answer at its path
  EXPECT_EQ(version_of(check(site, data)),
            "failed: GitHub is limiting update checks from your connection; try again in an "
            "hour. " +
                kTail);
  EXPECT_NE(test::read_file(data / "launcher.log").find("GitHub failed (RateLimited: "),
            std::string::npos);
  site.limit(false);
  site.forget_seen();
  EXPECT_EQ(version_of(check(site, data)), "0.9.0");
  EXPECT_EQ(site.seen(kGithub), Strings{"\"g\""});
}

}  // namespace
}  // namespace vkt::update
