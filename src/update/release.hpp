// Releases and where they come from: GitHub's latest release, the backup's manifest or the
// player's own source, each answer read and checked before it is believed. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "build_info.hpp"
#include "common/json.hpp"
#include "net/http.hpp"

namespace vkt::update {

struct Release {
  std::string version;
  std::string url;     // http:// or https://
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::uint64_t size = 0;
  std::string page;
  std::string notes;      // Markdown
  std::string published;  // as the source gave it
  // The package's Ed25519 signature: base64 text from a manifest's `signature`, or the address
  // of a GitHub release's ".sig" asset for the package; both empty when the source signs nothing.
  std::string signature;
  std::string signature_url;
};

// The JSON object check_update answers and install_update receives back.
json to_json(const Release& release);

// A release handed back by the page, checked exactly as an update source's answer is: nothing
// when it is not an object with a parsing version, a 64-digit sha256 and an http(s) url.
std::optional<Release> release_from_json(const json& value);

// Where releases are looked for. The defaults are the deployment values; tests point every one
// of them at loopback and name their own certificate authority.
struct Sources {
  std::string github_api{build::github_api};
  std::string github_web{build::github_web};
  std::string github_repo{build::github_repo};
  std::string backup_url{build::backup_url};
  net::HttpOptions http;
  // base64 of the key whose signature a package must carry; empty: none is asked for.
  std::string public_key{build::release_public_key};
  // A download cut part-way tries again after each of these pauses in turn, so it makes at most
  // one attempt more than there are pauses. Tests shorten them.
  std::vector<std::chrono::milliseconds> download_pauses{
      std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4),
      std::chrono::seconds(8)};

  std::string github_endpoint() const;  // the latest-release address of GitHub's API
  std::string backup_endpoint() const;  // the backup's /v1/latest
  std::string project() const;          // the repository's web address
  std::string latest_page() const;      // the repository's latest-release page
};

// This build's package: "win" on Windows, "linux" elsewhere.
std::string_view platform_key();

// A failed fetch: its kind (with the status for Http) and the detail for the launcher log.
struct FetchFailure {
  net::Kind kind = net::Kind::Other;
  int status = 0;
  std::string detail;
};

// A release, none (no build for this platform), or the failure.
using Fetched = std::expected<std::optional<Release>, FetchFailure>;

class AnswerCache;

// GETs one source's answer as JSON and reads it as a GitHub release or a manifest. With `kept`,
// every GET asks with the ETag of the answer kept for its address, and the fresh answers are kept
// when the release reads (see answer_cache.hpp).
Fetched fetch_release(const std::string& address, std::string_view platform, const Sources& sources,
                      AnswerCache* kept = nullptr);

// The reading part of fetch_release, without the network for the source's own answer:
// `fetch_json` is asked for a latest.json asset a GitHub release names.
using JsonFetcher = std::function<std::expected<json, FetchFailure>(const std::string& address)>;
Fetched read_release(const json& answer, const std::string& address, std::string_view platform,
                     const Sources& sources, const JsonFetcher& fetch_json);

// A manifest (with or without `platforms`) for the platform; relative download addresses are
// taken against `address`, the manifest's own.
Fetched read_manifest(const json& manifest, const std::string& address, std::string_view platform);

// A manifest's `url` made absolute against the address the manifest came from.
std::string resolve_download(std::string_view url, std::string_view manifest_address);

// The version parses, the sha256 is 64 hexadecimal digits and the url is http(s).
bool release_is_sound(const Release& release);

}  // namespace vkt::update
