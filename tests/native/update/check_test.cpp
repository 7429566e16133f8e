// The update check against loopback servers playing GitHub, the backup and an own source:
// releases and manifests, versions, the player's sentences and the launcher log.
#include <gtest/gtest.h>

#include "loopback.hpp"
#include "update/check.hpp"
#include "update/launcher_log.hpp"
#include "update/version.hpp"

namespace vkt::update {
namespace {

namespace fs = std::filesystem;

// Sixty-four hex characters is the length of a sha256 hex digest, so any asset or manifest that
// needs a well-formed digest uses this value; the "short digest" case further down shows a shorter
// value is refused.
const std::string kDigest(64, 'a');
// Every failure sentence the player sees in these tests ends with this tail, which names the
// running build's version.
const std::string kTail = "You can still play " + std::string(build::version) + ".";

// Builds one asset entry of a GitHub release; passing nullptr as digest leaves the "digest" key
// out entirely, which the no-digest cases rely on, and the fixed size 1234 is what the release
// check later expects to read back.
json asset(const std::string& name, const std::string& url, json digest = "sha256:" + kDigest) {
  json a = {{"name", name}, {"browser_download_url", url}, {"size", 1234}};
  if (!digest.is_null()) a["digest"] = digest;
  return a;
}

// The page address is built from the raw tag, so a test can see that the page keeps the tag as
// given (for example "vV1.2.3") while the version is cleaned to "1.2.3".
json github_release(const std::string& tag, json assets) {
  return {{"tag_name", tag},
          {"html_url", "https://github.test/o/r/releases/tag/" + tag},
          {"body", "* faster"},
          {"published_at", "2024-05-01T10:00:00Z"},
          {"assets", std::move(assets)}};
}

// Plays GitHub and the backup on one loopback site.
struct Sites : test::Site {
  // The API and backup addresses point at the loopback site, but github_web is a host that is
  // never contacted: it only forms release page links and the download prefix the backup's
  // addresses must stay under.
  Sources sources() const {
    Sources s;
    s.github_api = base() + "/api";
    s.github_web = "https://github.test";
    s.github_repo = "o/r";
    s.backup_url = base() + "/backup";
    return s;
  }
  // These are the paths the check requests under sources(): github_api plus the repository's
  // latest-release path, and backup_url plus "/v1/latest"; the tests count hits on them with
  // asked().
  static constexpr const char* kGithub = "/api/repos/o/r/releases/latest";
  static constexpr const char* kBackup = "/backup/v1/latest";
};

// Parsing passes over surrounding white space, a leading "v" or "V" (even "Vv"), and "+" signs on
// the numbers; it needs exactly three parts, each fitting 32 bits (4294967295 fits, 4294967296
// does not); a prerelease after "-" must be non-empty and without "_", and "+build" metadata is
// refused.
TEST(Versions, ParseAndCompare) {
  const std::pair<const char*, bool> valid[] = {
      {"1.2.3", true},          {"v1.2.3", true},
      {"Vv0.9.0-beta.1", true}, {" 0.8.12 ", true},
      {"+1.+2.+3", true},       {"4294967295.0.0", true},
      {"1.2", false},           {"1.2.3.4", false},
      {"1..3", false},          {"1.2.3-", false},
      {"1.2.3-be_ta", false},   {"4294967296.0.0", false},
      {"1.2.x", false},         {"", false},
      {"1.2.3+build", false},
  };
  for (const auto& [text, ok] : valid) {
    // Streaming the text into the failure message shows which row broke.
    EXPECT_EQ(parse_version(text).has_value(), ok) << text;
  }
  auto v = parse_version("v0.9.0-rc.2");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 0u);
  EXPECT_EQ(v->minor, 9u);
  EXPECT_EQ(v->patch, 0u);
  EXPECT_TRUE(v->prerelease);

  // Rows are candidate, running, expected. Numbers compare as numbers, not text (0.10.0 beats
  // 0.9.99). A prerelease sorts below its release, so 0.8.12 is newer than 0.8.12-rc1 but not the
  // reverse. A prerelease is never newer than another prerelease of the same numbers, and an
  // unparsable candidate is never newer.
  const std::tuple<const char*, const char*, bool> newer[] = {
      {"0.8.12", "0.8.12", false},
      {"0.8.13", "0.8.12", true},
      {"1.0.0", "0.8.12", true},
      {"0.9.0-beta", "0.8.12", true},
      {"0.8.11", "0.8.12", false},
      {"0.8.12", "0.8.12-rc1", true},
      {"0.8.12-rc2", "0.8.12-rc1", false},
      {"0.8.12-rc1", "0.8.12", false},
      {"1.2", "0.8.12", false},
      {"0.10.0", "0.9.99", true},
  };
  for (const auto& [candidate, running, expected] : newer) {
    EXPECT_EQ(is_newer(candidate, running), expected) << candidate << " vs " << running;
  }
  // The one-argument form compares against the running build, which must never count as newer than
  // itself.
  EXPECT_FALSE(is_newer(build::version));
}

// Rows are download address, manifest address and expected result. A relative path is taken
// against the manifest's directory with the query dropped, so "files/a.zip" against
// ".../v1/latest?x=1" gives ".../v1/files/a.zip". A leading "/" goes to the host root, and a full
// address is kept as is. "//a.zip" is not read as a host name: it still lands at the host root.
TEST(Manifests, RelativeDownloadsFollowTheManifestAddress) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"files/a.zip", "https://h.test/v1/latest?x=1", "https://h.test/v1/files/a.zip"},
      {"/a.zip", "https://h.test/v1/latest?x=1", "https://h.test/a.zip"},
      {"https://cdn.test/a.zip", "https://h.test/v1/latest", "https://cdn.test/a.zip"},
      {"a.zip", "https://h.test", "https://h.test/a.zip"},
      {"//a.zip", "https://h.test?q", "https://h.test/a.zip"},
      {"a.zip", "https://h.test/dir/", "https://h.test/dir/a.zip"},
  };
  for (const auto& [url, base, expected] : cases) {
    EXPECT_EQ(resolve_download(url, base), expected) << url << " against " << base;
  }
}

// read_manifest gives an error for a malformed manifest and an empty value when there is no build
// for the platform.
TEST(Manifests, ReadWithAndWithoutPlatforms) {
  const std::string at = "https://h.test/v1/latest";
  json single = {{"version", "0.9.0"},
                 {"url", "VelmoorQuenra-0.9.0-win.zip"},
                 {"sha256", std::string(64, 'B')},
                 {"size", 42},
                 {"page", "https://p.test"}};
  auto win = read_manifest(single, at, "win");
  ASSERT_TRUE(win && *win);
  EXPECT_EQ((*win)->url, "https://h.test/v1/VelmoorQuenra-0.9.0-win.zip");
  // The digest is stored in lower case: the "B" characters come back as "b".
  EXPECT_EQ((*win)->sha256, std::string(64, 'b'));
  EXPECT_EQ((*win)->size, 42u);
  EXPECT_EQ((*win)->page, "https://p.test");
  // Without platforms only the Windows build is described.
  auto linux_build = read_manifest(single, at, "linux");
  ASSERT_TRUE(linux_build);
  EXPECT_FALSE(*linux_build);

  // In the platform form, each entry carries its own url, sha256 and size; the version stays at
  // the top level.
  json multi = {{"version", "0.9.0"},
                {"platforms",
                 {{"linux", {{"url", "/l.zip"}, {"sha256", kDigest}, {"size", -3}}},
                  {"win", {{"url", "w.zip"}}}}}};
  auto l = read_manifest(multi, at, "linux");
  ASSERT_TRUE(l && *l);
  EXPECT_EQ((*l)->url, "https://h.test/l.zip");
  // A negative size is read as 0, not wrapped to a huge unsigned value.
  EXPECT_EQ((*l)->size, 0u);
  auto w = read_manifest(multi, at, "win");
  // The win entry has a url but no sha256, so the whole read fails; the detail names the manifest
  // address.
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().kind, net::Kind::BadAnswer);
  EXPECT_EQ(w.error().detail, "the update manifest " + at + " lacks version, url or sha256");
  // A platform missing from "platforms" is simply no build, not an error.
  auto none = read_manifest(multi, at, "linux-appimage");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST(GithubReleases, PickThePackageOrTheManifestAsset) {
  Sites sites;
  std::string base = sites.base();
  Sources sources = sites.sources();
  // The later of two matching packages wins; a latest.json asset wins over both.
  sites.json_at(
      "/plain",
      github_release("vV1.2.3",
                     {asset("VelmoorQuenra-1.2.3-win.zip", "https://dl.test/a"),
                      asset("VelmoorQuenra-1.2.3-linux-experimental.zip", "https://dl.test/exp"),
                      asset("VelmoorQuenra-1.2.3-linux.zip", "https://dl.test/b"),
                      asset("Other-1.2.3-linux.zip", "https://dl.test/c")}));
  auto plain = fetch_release(base + "/plain", "linux", sources);
  ASSERT_TRUE(plain && *plain) << (plain ? "" : plain.error().detail);
  EXPECT_EQ((*plain)->version, "1.2.3");
  EXPECT_EQ((*plain)->url, "https://dl.test/b");
  EXPECT_EQ((*plain)->size, 1234u);
  EXPECT_EQ((*plain)->notes, "* faster");
  EXPECT_EQ((*plain)->published, "2024-05-01T10:00:00Z");
  EXPECT_EQ((*plain)->page, "https://github.test/o/r/releases/tag/vV1.2.3");

  // When a release carries a latest.json asset, the manifest is fetched from that asset's address.
  // Its relative "pkg/l.zip" resolves against that address with the "?sig=1" query dropped. Page
  // and notes still come from the GitHub release, not from the manifest's own "page".
  sites.json_at("/with-manifest",
                github_release("v2.0.0", {asset("latest.json", base + "/assets/latest.json?sig=1"),
                                          asset("VelmoorQuenra-2.0.0-linux.zip", "https://x")}));
  sites.json_at("/assets/latest.json",
                {{"version", "2.0.0"},
                 {"page", "https://elsewhere.test"},
                 {"platforms", {{"linux", {{"url", "pkg/l.zip"}, {"sha256", kDigest}}}}}});
  auto manifest = fetch_release(base + "/with-manifest", "linux", sources);
  ASSERT_TRUE(manifest && *manifest) << (manifest ? "" : manifest.error().detail);
  EXPECT_EQ((*manifest)->url, base + "/assets/pkg/l.zip");
  EXPECT_EQ((*manifest)->page, "https://github.test/o/r/releases/tag/v2.0.0");
  EXPECT_EQ((*manifest)->notes, "* faster");

  // AppImage builds are found by their own extension.
  sites.json_at("/appimage", github_release("1.0.0", {asset("VelmoorQuenra-1.0.0-linux.zip", "z"),
                                                      asset("VelmoorQuenra-1.0.0-linux.AppImage",
                                                            "https://dl.test/app")}));
  // The "linux-appimage" platform picks the .AppImage asset even though a linux .zip for the same
  // version is listed first.
  auto app = fetch_release(base + "/appimage", "linux-appimage", sources);
  ASSERT_TRUE(app && *app);
  EXPECT_EQ((*app)->url, "https://dl.test/app");

  sites.json_at("/no-package",
                github_release("1.0.0", {asset("VelmoorQuenra-1.0.0-win.zip", "z")}));
  // A release without a package for the platform succeeds with no release rather than failing.
  auto none = fetch_release(base + "/no-package", "linux", sources);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

// The version names the package file and goes to the system's program list: white space around
// it, which parsing passes over, must not reach either.
TEST(Releases, KeepTheVersionWithoutTheWhiteSpaceAroundIt) {
  Sites sites;
  std::string base = sites.base();
  // Tabs, spaces, CR and LF around the version must be trimmed both in the manifest path and in
  // the GitHub tag path.
  sites.json_at("/manifest", {{"version", " \t0.9.0-rc.1\r\n"},
                              {"platforms", {{"linux", {{"url", "l.zip"}, {"sha256", kDigest}}}}}});
  sites.json_at("/github", github_release("\n v1.2.3 ",
                                          {asset("VelmoorQuenra-1.2.3-linux.zip", "https://x")}));
  const std::pair<const char*, const char*> cases[] = {{"/manifest", "0.9.0-rc.1"},
                                                       {"/github", "1.2.3"}};
  for (const auto& [path, version] : cases) {
    auto found = fetch_release(base + path, "linux", sites.sources());
    ASSERT_TRUE(found && *found) << path;
    EXPECT_EQ((*found)->version, version) << path;
  }
  // release_from_json reads a stored release in flat form (version, url, sha256, size) and trims
  // the version the same way.
  auto handed_back = release_from_json(
      {{"version", " 0.9.0\n"}, {"url", "https://x/p.zip"}, {"sha256", kDigest}, {"size", 1}});
  ASSERT_TRUE(handed_back);
  EXPECT_EQ(handed_back->version, "0.9.0");
}

TEST(GithubReleases, UnusableAnswersAreRefused) {
  Sites sites;
  std::string base = sites.base();
  struct Case {
    const char* name;
    json body;
    std::string detail;
  };
  // A missing digest or a digest that is not sha256 gets the specific "without a digest" detail. A
  // short sha256 digest, a version without exactly three parts, or a file: address get the general
  // unusable-answer detail, which quotes the version as read.
  const Case cases[] = {
      {"no digest",
       github_release("1.0.0", {asset("VelmoorQuenra-1.0.0-linux.zip", "https://x", nullptr)}),
       "the newest release at " + base + "/case has a linux build without a digest"},
      {"md5 digest",
       github_release("1.0.0", {asset("VelmoorQuenra-1.0.0-linux.zip", "https://x", "md5:abc")}),
       "the newest release at " + base + "/case has a linux build without a digest"},
      {"short digest",
       github_release("1.0.0", {asset("VelmoorQuenra-1.0.0-linux.zip", "https://x", "sha256:abc")}),
       "the update source " + base + "/case gave an unusable answer (version \"1.0.0\")"},
      {"two-part version",
       github_release("1.2", {asset("VelmoorQuenra-1.2-linux.zip", "https://x")}),
       "the update source " + base + "/case gave an unusable answer (version \"1.2\")"},
      {"four-part version",
       github_release("1.2.3.4", {asset("VelmoorQuenra-1.2.3.4-linux.zip", "https://x")}),
       "the update source " + base + "/case gave an unusable answer (version \"1.2.3.4\")"},
      {"file address",
       github_release("1.0.0", {asset("VelmoorQuenra-1.0.0-linux.zip", "file:///x")}),
       "the update source " + base + "/case gave an unusable answer (version \"1.0.0\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same path is reused, with its answer replaced each round before the fetch.
    sites.json_at("/case", c.body);
    auto found = fetch_release(base + "/case", "linux", sites.sources());
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().kind, net::Kind::BadAnswer);
    EXPECT_EQ(found.error().detail, c.detail);
  }
  // A 200 answer that isn't JSON is still a BadAnswer; only the start of the detail is checked,
  // since the parser's message follows the colon.
  sites.answer("/html", 200, "<html>busy</html>");
  auto html = fetch_release(base + "/html", "linux", sites.sources());
  ASSERT_FALSE(html);
  EXPECT_EQ(html.error().kind, net::Kind::BadAnswer);
  EXPECT_TRUE(html.error().detail.starts_with(base + "/html didn't answer with JSON: "))
      << html.error().detail;
}

// The own source, failing every way: the player's one-source sentence and the log line.
TEST(UpdateCheck, OwnSourceFailuresReachThePlayerAndTheLog) {
  // The temporary data folder is where the check writes launcher.log.
  test::TempDir data;
  Sites sites;
  std::string base = sites.base();
  sites.answer("/limited", 429, "{}");
  sites.answer("/broken", 500, "{}");
  sites.answer("/html", 200, "<html>");
  // Longer than any answer is let to be, though it is JSON.
  sites.answer("/huge", 200, "[" + std::string(5 << 20, ' ') + "]");
  // The .invalid host never resolves, which the check reports as no connection. "/missing" has no
  // answer set, so the site replies 404. closed_port gives a port with nothing listening, so the
  // connect is refused.
  const std::pair<std::string, std::string> cases[] = {
      {"http://own.velmoor-quenra.invalid/latest", "No internet connection. " + kTail},
      {base + "/limited", "Your update source is limiting checks; try again later. " + kTail},
      {base + "/broken", "Couldn't reach your update source (a server error, HTTP 500). " + kTail},
      {base + "/missing",
       "Couldn't reach your update source (the request was refused, HTTP 404). " + kTail},
      {base + "/html", "Couldn't reach your update source (the answer wasn't usable). " + kTail},
#ifndef _WIN32
      // Under Wine the test's server can stay blocked writing the answer the client left: this
      // row hangs there now and then (the bound itself is tested there by the HTTP client's tests).
      {base + "/huge", "Couldn't reach your update source (the answer wasn't usable). " + kTail},
#endif
      {"http://127.0.0.1:" + std::to_string(test::closed_port()) + "/x",
       "Couldn't reach your update source (the connection was refused). " + kTail},
  };
  for (const auto& [source, sentence] : cases) {
    SCOPED_TRACE(source);
    // Removing the log each round makes the search below see only this round's line.
    fs::remove(data / "launcher.log");
    auto found = find_latest_release_from(source, data.path(), "linux", sites.sources());
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), sentence);
    std::string log = test::read_file(data / "launcher.log");
    // Each failure is logged with the source address the player named.
    EXPECT_NE(log.find(" update check: " + source), std::string::npos) << log;
  }
  // GitHub and the backup are never asked when the player named a source.
  EXPECT_EQ(sites.asked(Sites::kGithub) + sites.asked(Sites::kBackup), 0);
}

TEST(UpdateCheck, GithubAnswersAloneWhenItCan) {
  test::TempDir data;
  Sites sites;
  sites.json_at(
      Sites::kGithub,
      github_release("0.9.0", {asset("VelmoorQuenra-0.9.0-linux.zip", "https://dl.test/a")}));
  // An empty own source means the check uses GitHub, then the backup.
  auto found = find_latest_release_from("", data.path(), "linux", sites.sources());
  ASSERT_TRUE(found && *found) << (found ? "" : found.error());
  EXPECT_EQ((*found)->version, "0.9.0");
  EXPECT_EQ(sites.asked(Sites::kBackup), 0);
  // A successful check writes nothing to the log, so the file is never created.
  EXPECT_FALSE(fs::exists(data / "launcher.log"));

  // No build for this platform: none, and nothing logged.
  auto other = find_latest_release_from("", data.path(), "win", sites.sources());
  // The release has no win build, so the answer is no release, still without a log line.
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);
  EXPECT_FALSE(fs::exists(data / "launcher.log"));
}

TEST(UpdateCheck, TheBackupStandsInForGithub) {
  test::TempDir data;
  Sites sites;
  Sources sources = sites.sources();
  // This is the only prefix a backup download address may start with; it is built from github_web
  // and github_repo.
  const std::string downloads = "https://github.test/o/r/releases/download/";
  // GitHub's package has no digest: GitHub counts as failed and the backup is asked.
  sites.json_at(Sites::kGithub, github_release("0.9.0", {asset("VelmoorQuenra-0.9.0-linux.zip",
                                                               "https://dl.test/a", nullptr)}));
  // The backup's "page" is ignored: the found release gets the GitHub latest-releases page
  // instead.
  sites.json_at(
      Sites::kBackup,
      {{"version", "0.9.0"},
       {"page", "https://evil.test/notes"},
       {"platforms",
        {{"linux",
          {{"url", downloads + "v0.9.0/VelmoorQuenra-0.9.0-linux.zip"}, {"sha256", kDigest}}}}}});
  auto found = find_latest_release_from("", data.path(), "linux", sources);
  ASSERT_TRUE(found && *found) << (found ? "" : found.error());
  EXPECT_EQ((*found)->page, "https://github.test/o/r/releases/latest");
  std::string log = test::read_file(data / "launcher.log");
  // The log line joins both sources: GitHub's failure as kind and detail in parentheses, then the
  // backup address and the version it gave.
  EXPECT_NE(
      log.find("update check: GitHub failed (BadAnswer: the newest release at " +
               sources.github_endpoint() + " has a linux build without a digest); the backup " +
               sources.backup_endpoint() + " answered 0.9.0\n"),
      std::string::npos)
      << log;

  // A backup naming a download outside the releases is refused like a failure.
  for (const std::string& outside : {std::string("https://evil.test/VelmoorQuenra-0.9.0-linux.zip"),
                                     downloads + "../../../evil/x.zip",
                                     downloads + "v1/%2E%2E/x.zip", downloads + "v1\\x.zip"}) {
    // The outside addresses cover another host, dot-dot segments, percent-encoded dots and a
    // backslash.
    SCOPED_TRACE(outside);
    fs::remove(data / "launcher.log");
    sites.json_at(Sites::kBackup,
                  {{"version", "0.9.0"},
                   {"platforms", {{"linux", {{"url", outside}, {"sha256", kDigest}}}}}});
    auto refused = find_latest_release_from("", data.path(), "linux", sources);
    ASSERT_FALSE(refused);
    // A refused backup download turns into the same combined sentence as any double failure.
    EXPECT_EQ(refused.error(),
              "Couldn't reach GitHub or the backup server (the answer wasn't usable). " + kTail);
    EXPECT_NE(
        test::read_file(data / "launcher.log")
            .find("the backup failed too (BadAnswer: the backup " + sources.backup_endpoint() +
                  " named a download outside the releases: " + outside + ")"),
        std::string::npos);
  }

  // A backup without a build for this platform answers none, and says so in the log.
  fs::remove(data / "launcher.log");
  // An empty platforms object means no linux build: the result is no release, not an error.
  sites.json_at(Sites::kBackup, {{"version", "0.9.0"}, {"platforms", json::object()}});
  auto none = find_latest_release_from("", data.path(), "linux", sources);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_NE(test::read_file(data / "launcher.log").find("answered no build for this platform"),
            std::string::npos);
}

TEST(UpdateCheck, TwoFailedSourcesMakeOneSentence) {
  test::TempDir data;
  Sites sites;
  Sources sources = sites.sources();
  struct Case {
    // A status of 0 replaces the address below with an unresolvable host; the status is still
    // registered on the site but never reached.
    int github;  // status, or 0 for a host that does not resolve
    int backup;
    std::string sentence;
  };
  // Both hosts unresolvable reads as no connection. GitHub limiting while the backup has a server
  // error gives GitHub's limit sentence, but with the backup unresolvable the lookup failure is
  // named instead. In the remaining rows GitHub's own failure is named (404 refused, 502 or 500
  // server error), whatever the backup returned.
  const Case cases[] = {
      {0, 0, "No internet connection. " + kTail},
      {429, 500,
       "GitHub is limiting update checks from your connection; try again in an hour. " + kTail},
      {429, 0,
       "Couldn't reach GitHub or the backup server (your network couldn't find them). " + kTail},
      {404, 500,
       "Couldn't reach GitHub or the backup server (the request was refused, HTTP 404). " + kTail},
      {502, 404, "Couldn't reach GitHub or the backup server (a server error, HTTP 502). " + kTail},
      {500, 429, "Couldn't reach GitHub or the backup server (a server error, HTTP 500). " + kTail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentence);
    Sources s = sources;
    if (c.github == 0) s.github_api = "http://api.velmoor-quenra.invalid";
    if (c.backup == 0) s.backup_url = "http://backup.velmoor-quenra.invalid";
    sites.answer(Sites::kGithub, c.github, "{}");
    sites.answer(Sites::kBackup, c.backup, "{}");
    fs::remove(data / "launcher.log");
    auto found = find_latest_release_from("", data.path(), "linux", s);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), c.sentence);
    std::string log = test::read_file(data / "launcher.log");
    EXPECT_NE(log.find("update check: GitHub failed ("), std::string::npos) << log;
    // Both failures must reach the log in one line, GitHub's first.
    EXPECT_NE(log.find("); the backup failed too ("), std::string::npos) << log;
  }
}

TEST(LauncherLog, LinesAreDatedAndTheLogStaysSmall) {
  // sys_days makes this a fixed calendar time, so the formatted line can be compared exactly.
  auto when = std::chrono::sys_days{std::chrono::year{2024} / 3 / 7} + std::chrono::hours{5} +
              std::chrono::minutes{4} + std::chrono::seconds{9};
  // Lines read date, time, build version and message; CR and LF each become a space, so "a\r\nb"
  // gives "a  b".
  EXPECT_EQ(log_line(when, "a\r\nb"),
            "2024-03-07 05:04:09 " + std::string(build::version) + " a  b\n");

  test::TempDir data;
  std::string old;
  // The old log grows to just over 300,000 bytes, far past the size append_log keeps.
  for (int i = 0; old.size() < 300000; ++i)
    old += "line " + std::to_string(i) + "\n";
  test::write_file(data / "launcher.log", old);
  // Appending to an oversized log keeps only its second half, from the first whole line after the
  // midpoint, then adds the new line. About 150,000 kept bytes plus the fresh line stay under the
  // 160,000 checked below.
  append_log(data.path(), "fresh");
  std::string log = test::read_file(data / "launcher.log");
  std::string half = old.substr(old.size() / 2);
  // The midpoint can fall inside a line, so the expected text skips to just past the next newline.
  half = half.substr(half.find('\n') + 1);
  ASSERT_TRUE(log.starts_with(half));
  EXPECT_TRUE(log.ends_with(" fresh\n"));
  EXPECT_LT(log.size(), 160000u);

  // A folder that can't hold the log is passed over.
  append_log(data / "missing" / "deeper", "nowhere");
  // append_log creates no missing folders and reports nothing; the message is dropped.
  EXPECT_FALSE(fs::exists(data / "missing"));
}

}  // namespace
}  // namespace vkt::update
