// Signed packages: a launcher with a release key installs only a package whose Ed25519
// signature (a manifest's text or a GitHub release's .sig asset) its key verifies, and refuses
// every other before anything is unpacked, the game folder left byte for byte; one without a key
// installs as before. Keys and signatures are made by the openssl program, under Wine too.
#include <gtest/gtest.h>

#include <map>

#include "common/ed25519.hpp"
#include "common/path_text.hpp"
#include "loopback.hpp"
#include "support/zip_maker.hpp"
#include "update/install.hpp"

namespace vkt::update {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

std::string make_zip(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<test::ZipItem> items;
  for (const auto& [name, bytes] : files)
    items.push_back({.name = name, .data = bytes, .deflated = true, .unix_mode = 0100644});
  return test::build_zip(items);
}

// A throw-away Ed25519 pair, as a maintainer makes one (README), and signatures by it.
class TestKey {
 public:
  TestKey() {
    test::run_openssl(
        {"genpkey", "-algorithm", "ed25519", "-out", test::openssl_path(dir_.path() / "key.pem")});
    test::run_openssl({"pkey", "-in", test::openssl_path(dir_.path() / "key.pem"), "-pubout",
                       "-outform", "DER", "-out", test::openssl_path(dir_.path() / "key.der")});
    // The DER form ends with the key's 32 bytes.
    std::string der = read_file(dir_.path() / "key.der");
    std::vector<std::uint8_t> raw(der.end() - 32, der.end());
    public_key_ = ed25519::to_base64(raw);
  }
  const std::string& public_key() const { return public_key_; }
  // base64 of the signature of the bytes.
  std::string sign(const std::string& bytes) const {
    write_file(dir_.path() / "message", bytes);
    test::run_openssl({"pkeyutl", "-sign", "-rawin", "-inkey",
                       test::openssl_path(dir_.path() / "key.pem"), "-in",
                       test::openssl_path(dir_.path() / "message"), "-out",
                       test::openssl_path(dir_.path() / "message.sig")});
    std::string sig = read_file(dir_.path() / "message.sig");
    return ed25519::to_base64(std::vector<std::uint8_t>(sig.begin(), sig.end()));
  }

 private:
  test::TempDir dir_;
  std::string public_key_;
};

const TestKey& project_key() {
  static TestKey key;
  return key;
}
const TestKey& stranger_key() {
  static TestKey key;
  return key;
}

// A package server, a game folder holding an older game, and a launcher with the project's key.
struct Fixture {
  test::WebServer server;
  std::map<std::string, std::string> files;
  test::TempDir root;
  Place place;
  Sources sources;

  Fixture() {
    server.serve("/pkg/", files, "application/octet-stream");
    server.start();
    place.game_dir = root.path() / path_from_utf8("game-\xC3\xA9");
    place.data_dir = place.game_dir;
    fs::create_directories(place.game_dir);
    write_file(place.game_dir / "vkt.exe", "old game");
    write_file(place.game_dir / "update-files.txt", "vkt.exe\n");
    write_file(place.game_dir / "vkt.ini", "skip_movies = on\n");
    sources.public_key = project_key().public_key();
  }

  Release publish(const std::string& name, const std::string& bytes) {
    files[name] = bytes;
    return Release{"0.9.0", server.base() + "/pkg/" + name, test::sha256_hex(bytes), 0, "", "", ""};
  }
  std::string url(const std::string& name) const { return server.base() + "/pkg/" + name; }
};

const std::string kPackage = make_zip({{"g/vkt.exe", "new game"}, {"g/data.txt", "data"}});
const std::string kOther = make_zip({{"g/vkt.exe", "another game"}});
constexpr const char* kUnsigned =
    "Update failed: the download isn't signed by the project; it was not installed.";
constexpr const char* kForged =
    "Update failed: the download's signature isn't the project's; it was not installed.";

TEST(SignedInstall, APackageSignedByTheProjectIsInstalled) {
  std::string signature = project_key().sign(kPackage);
  Fixture f;
  // The signature as a manifest's text, and as a .sig asset beside the package.
  Release in_manifest = f.publish("in-manifest.zip", kPackage);
  in_manifest.signature = signature;
  ASSERT_TRUE(install_release(f.place, in_manifest, f.sources)) << "manifest";
  EXPECT_EQ(read_file(f.place.game_dir / "vkt.exe"), "new game");

  write_file(f.place.game_dir / "vkt.exe", "old game");
  Release beside = f.publish("beside.zip", kPackage);
  f.files["beside.zip.sig"] = signature + "\n";
  beside.signature_url = f.url("beside.zip.sig");
  auto result = install_release(f.place, beside, f.sources);
  ASSERT_TRUE(result) << result.error().detail;
  EXPECT_EQ(read_file(f.place.game_dir / "vkt.exe"), "new game");
  EXPECT_EQ(read_file(f.place.game_dir / "vkt.ini"), "skip_movies = on\n");
}

TEST(SignedInstall, EveryOtherPackageIsRefusedBeforeItIsUnpacked) {
  Fixture f;
  auto before = test::folder_tree(f.place.game_dir);
  std::string signature = project_key().sign(kPackage);
  std::string flipped = kPackage;
  flipped[flipped.size() / 2] ^= 0x01;  // its digest is published with it: only the key can tell
  std::vector<std::uint8_t> short_signature(63, 7);

  struct Case {
    const char* name;
    std::string bytes;
    std::string signature;  // in the manifest
    std::string sig_asset;  // served as name.sig when not empty
    std::string player;
    std::string detail;  // a part of it
  };
  const Case cases[] = {
      {"none", kPackage, "", "", kUnsigned, "the release carries no signature"},
      {"wrong key", kPackage, stranger_key().sign(kPackage), "", kForged,
       "the signature doesn't match the package"},
      {"wrong key, beside", kPackage, "", stranger_key().sign(kPackage), kForged,
       "the signature doesn't match the package"},
      {"one byte flipped", flipped, signature, "", kForged,
       "the signature doesn't match the package"},
      {"another package's", kPackage, project_key().sign(kOther), "", kForged,
       "the signature doesn't match the package"},
      {"not base64", kPackage, "signed, honestly!", "", kForged,
       "the signature \"signed, honestly!\" is not the base64 text of 64 bytes"},
      {"63 bytes", kPackage, ed25519::to_base64(short_signature), "", kForged,
       "is not the base64 text of 64 bytes"},
      {"an empty .sig", kPackage, "", "\n", kForged, "is not the base64 text of 64 bytes"},
      {"a .sig of HTML", kPackage, "", "<html>" + std::string(10000, 'x'), kForged,
       "...\" is not the base64 text of 64 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Release release = f.publish("p.zip", c.bytes);
    release.signature = c.signature;
    if (!c.sig_asset.empty()) {
      f.files["p.zip.sig"] = c.sig_asset;
      release.signature_url = f.url("p.zip.sig");
    }
    auto result = install_release(f.place, release, f.sources);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().player, c.player);
    EXPECT_NE(result.error().detail.find(c.detail), std::string::npos) << result.error().detail;
    EXPECT_EQ(test::folder_tree(f.place.game_dir), before);
    EXPECT_FALSE(fs::exists(f.place.data_dir / "vkt-update"));
  }

  // A .sig asset the server lost.
  Release lost = f.publish("lost.zip", kPackage);
  lost.signature_url = f.url("lost.zip.sig");
  auto result = install_release(f.place, lost, f.sources);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().player,
            "Update failed: the download's signature couldn't be fetched (the request was "
            "refused, HTTP 404).");
  EXPECT_EQ(test::folder_tree(f.place.game_dir), before);
}

TEST(SignedInstall, ALauncherWithoutAKeyInstallsAsBefore) {
  Fixture f;
  f.sources.public_key.clear();
  for (std::string signature :
       {std::string(), std::string("not base64 at all"), stranger_key().sign(kPackage)}) {
    write_file(f.place.game_dir / "vkt.exe", "old game");
    Release release = f.publish("p.zip", kPackage);
    release.signature = signature;
    auto result = install_release(f.place, release, f.sources);
    ASSERT_TRUE(result) << result.error().detail;
    EXPECT_EQ(read_file(f.place.game_dir / "vkt.exe"), "new game");
  }
  // A damaged key (only a test can give one: the build refuses it) is a clear refusal.
  f.sources.public_key = "AAAA";
  auto result = install_release(f.place, f.publish("p.zip", kPackage), f.sources);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().player,
            "Update failed: this launcher's release key is damaged; download the launcher again "
            "from the project's page.");
}

// Where a release's signature comes from: the manifest's `signature` beside `sha256`, or a
// GitHub release's asset named the package's name + ".sig"; and the page gets it back intact.
TEST(SignedRelease, TheSignatureComesFromTheManifestOrTheSigAsset) {
  Sources sources;
  std::string sig = std::string(86, 'A') + "==";
  std::string platform(platform_key());
  std::string package = "VelmoorQuenra-0.9.0-" + platform + ".zip";
  auto asset = [](const std::string& name) {
    return json{{"name", name},
                {"browser_download_url", "https://dl.test/v0.9.0/" + name},
                {"size", 10},
                {"digest", "sha256:" + std::string(64, 'a')}};
  };
  json manifest = {
      {"version", "0.9.0"},
      {"platforms", {{platform, {{"url", package}, {"sha256", std::string(64, 'b')}}}}}};
  auto no_fetch = [](const std::string&) -> std::expected<json, FetchFailure> {
    ADD_FAILURE() << "nothing to fetch";
    return json{};
  };

  // Only the package and its .sig: found by name.
  json github = {{"tag_name", "v0.9.0"}, {"assets", {asset(package + ".sig"), asset(package)}}};
  auto found = read_release(github, "https://api.test/latest", platform, sources, no_fetch);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->signature, "");
  EXPECT_EQ((*found)->signature_url, "https://dl.test/v0.9.0/" + package + ".sig");

  // Another package's .sig is not this one's.
  github["assets"] = {asset("VelmoorQuenra-0.9.0-other.zip.sig"), asset(package)};
  found = read_release(github, "https://api.test/latest", platform, sources, no_fetch);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->signature_url, "");

  // A manifest's own signature; without one, the .sig asset of the package it names.
  json signed_manifest = manifest;
  signed_manifest["platforms"][platform]["signature"] = sig;
  for (const json& m : {signed_manifest, manifest}) {
    github["assets"] = {asset(package), asset(package + ".sig"), asset("latest.json")};
    found =
        read_release(github, "https://api.test/latest", platform, sources,
                     [&](const std::string&) -> std::expected<json, FetchFailure> { return m; });
    ASSERT_TRUE(found && *found);
    bool own = m.contains("platforms") && m["platforms"][platform].contains("signature");
    EXPECT_EQ((*found)->signature, own ? sig : "");
    EXPECT_EQ((*found)->signature_url, own ? "" : "https://dl.test/v0.9.0/" + package + ".sig");
  }
  found = read_manifest(signed_manifest, "https://updates.test/v1/latest", platform);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->signature, sig);

  // The page hands the release back with its signature; an unsigned one answers as before.
  Release release = **found;
  EXPECT_EQ(release_from_json(to_json(release))->signature, sig);
  release.signature.clear();
  EXPECT_FALSE(to_json(release).contains("signature"));
  EXPECT_FALSE(to_json(release).contains("signature_url"));
  release.signature_url = "https://dl.test/x.sig";
  EXPECT_EQ(release_from_json(to_json(release))->signature_url, "https://dl.test/x.sig");
}

}  // namespace
}  // namespace vkt::update
