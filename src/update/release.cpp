/*
 * Turns update-source answers into a Release and checks them. fetch_release gets JSON from an
 * address, through an AnswerCache when one is given, and passes it to read_release. read_release
 * accepts two shapes. A GitHub latest-release answer uses its latest.json asset, read by
 * read_manifest, or else its package asset with a digest, plus any matching .sig asset. Any other
 * answer is read as a manifest. Every release then has to pass release_is_sound and has its
 * version normalised. to_json and release_from_json store a Release and read it back under the
 * same checks.
 */
#include "update/release.hpp"

#include <map>

#include "common/text.hpp"
#include "update/answer_cache.hpp"
#include "update/version.hpp"

namespace vkt::update {

namespace {

// A missing member, a non-string value or a non-object yields an empty string, so callers only
// test for empty.
std::string text_member(const json& object, std::string_view name) {
  if (!object.is_object()) return {};
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// Negative numbers, non-numbers and missing members all give 0; for example -5 or "12" give 0.
std::uint64_t size_member(const json& object, std::string_view name) {
  if (!object.is_object()) return 0;
  auto it = object.find(name);
  if (it == object.end()) return 0;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return it->get<std::uint64_t>();
  return 0;
}

// Removes every leading v or V, so "vV2.0" becomes "2.0".
std::string strip_v(std::string_view tag) {
  while (!tag.empty() && (tag.front() == 'v' || tag.front() == 'V'))
    tag.remove_prefix(1);
  return std::string(tag);
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Status 0: the server answered, but its content could not be used.
FetchFailure bad_answer(std::string detail) {
  return FetchFailure{net::Kind::BadAnswer, 0, std::move(detail)};
}

// The asset key and file extension of a platform's package in a GitHub release.
std::pair<std::string, std::string> asset_key(std::string_view platform) {
  // For "linux-appimage", packages end in -linux.AppImage; every other platform key is used as is,
  // with .zip.
  if (platform == "linux-appimage") return {"linux", "AppImage"};
  return {std::string(platform), "zip"};
}

// For platform "win", both "VelmoorQuenra-1.2.0-win.zip" and
// "VelmoorQuenra-1.2.0-win-experimental.zip" match.
bool is_package_name(std::string_view name, std::string_view platform) {
  auto [key, extension] = asset_key(platform);
  if (!name.starts_with("VelmoorQuenra-")) return false;
  return name.ends_with("-" + key + "." + extension) ||
         name.ends_with("-" + key + "-experimental." + extension);
}

std::expected<json, FetchFailure> fetch_json(const std::string& address,
                                             const net::HttpOptions& http, AnswerCache* kept) {
  auto body = kept ? kept->get_text(address, http) : net::get_text(address, true, http);
  if (!body) {
    return std::unexpected(
        FetchFailure{body.error().kind, body.error().status, address + ": " + body.error().text});
  }
  try {
    return json::parse(*body);
  } catch (const json::exception& error) {
    // A parse error is classified by its lowercased message; an unclassified one becomes
    // BadAnswer, which is the kind fetch_release retries for a reused cached answer.
    net::Kind kind =
        net::read_failure_kind(std::nullopt, net::Stage::reading, lower_ascii(error.what()));
    if (kind == net::Kind::Other) kind = net::Kind::BadAnswer;
    return std::unexpected(
        FetchFailure{kind, 0, address + " didn't answer with JSON: " + error.what()});
  }
}

}  // namespace

json to_json(const Release& release) {
  json out = json::object();
  out["version"] = release.version;
  out["url"] = release.url;
  out["sha256"] = release.sha256;
  out["size"] = release.size;
  out["page"] = release.page;
  out["notes"] = release.notes;
  out["published"] = release.published;
  // Only when there are any, so that an unsigned release answers as before.
  if (!release.signature.empty()) out["signature"] = release.signature;
  if (!release.signature_url.empty()) out["signature_url"] = release.signature_url;
  return out;
}

// version, url and sha256 must be present as strings; the other members default to empty or 0, and
// the whole release must still pass release_is_sound.
std::optional<Release> release_from_json(const json& value) {
  if (!value.is_object()) return std::nullopt;
  for (std::string_view name : {"version", "url", "sha256"}) {
    auto it = value.find(name);
    if (it == value.end() || !it->is_string()) return std::nullopt;
  }
  Release release{text_member(value, "version"),
                  text_member(value, "url"),
                  lower_ascii(text_member(value, "sha256")),
                  size_member(value, "size"),
                  text_member(value, "page"),
                  text_member(value, "notes"),
                  text_member(value, "published"),
                  text_member(value, "signature"),
                  text_member(value, "signature_url")};
  if (!release_is_sound(release)) return std::nullopt;
  release.version = std::string(version_text(release.version));
  return release;
}

std::string Sources::github_endpoint() const {
  return github_api + "/repos/" + github_repo + "/releases/latest";
}
std::string Sources::backup_endpoint() const {
  return backup_url + "/v1/latest";
}
std::string Sources::project() const {
  return github_web + "/" + github_repo;
}
std::string Sources::latest_page() const {
  return project() + "/releases/latest";
}

// Only "win" or "linux" comes from here; read_release also handles other keys, such as
// "linux-appimage", when a caller passes them.
std::string_view platform_key() {
#ifdef _WIN32
  return "win";
#else
  return "linux";
#endif
}

bool release_is_sound(const Release& release) {
  // A SHA-256 digest in hex: exactly 64 characters, either case.
  if (release.sha256.size() != 64) return false;
  for (char c : release.sha256) {
    if (!is_hex(c)) return false;
  }
  if (!parse_version(release.version)) return false;
  return release.url.starts_with("https://") || release.url.starts_with("http://");
}

std::string resolve_download(std::string_view url, std::string_view manifest_address) {
  if (url.find("://") != std::string_view::npos) return std::string(url);
  std::string_view base = manifest_address.substr(0, manifest_address.find('?'));
  auto scheme = base.find("://");
  auto first_slash = base.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
  if (first_slash != std::string_view::npos) {
    if (url.starts_with('/')) return std::string(base.substr(0, first_slash)) + std::string(url);
    return std::string(base.substr(0, base.rfind('/') + 1)) + std::string(url);
  }
  while (url.starts_with('/'))
    url.remove_prefix(1);
  return std::string(base) + "/" + std::string(url);
}

// No entry for the platform gives an empty optional, meaning no release. This also happens when
// "platforms" is present but is not an object, or when it is absent and the platform is not "win".
// An entry without version, url or sha256 is an error.
Fetched read_manifest(const json& manifest, const std::string& address, std::string_view platform) {
  std::string version = text_member(manifest, "version");
  const json* entry = nullptr;
  if (manifest.is_object()) {
    auto platforms = manifest.find("platforms");
    if (platforms != manifest.end()) {
      if (platforms->is_object()) {
        auto it = platforms->find(platform);
        if (it != platforms->end()) entry = &*it;
      }
    } else if (platform == "win") {
      entry = &manifest;  // a single Windows build, described beside the version
    }
  }
  if (entry == nullptr) return std::optional<Release>{};

  std::string url = text_member(*entry, "url");
  std::string sha256 = text_member(*entry, "sha256");
  if (version.empty() || url.empty() || sha256.empty()) {
    return std::unexpected(
        bad_answer("the update manifest " + address + " lacks version, url or sha256"));
  }
  // notes and published stay empty here; read_release fills them from a GitHub answer.
  return Release{version,
                 resolve_download(url, address),
                 lower_ascii(sha256),
                 size_member(*entry, "size"),
                 text_member(manifest, "page"),
                 {},
                 {},
                 text_member(*entry, "signature")};
}

Fetched read_release(const json& answer, const std::string& address, std::string_view platform,
                     const Sources& sources, const JsonFetcher& fetch_json) {
  auto assets = answer.is_object() ? answer.find("assets") : answer.end();
  Fetched found;
  if (answer.is_object() && assets != answer.end() && assets->is_array()) {
    std::optional<std::string> manifest_address;
    const json* package = nullptr;
    // Collected from every asset in the loop, so a .sig listed before or after its package is
    // found either way.
    std::map<std::string, std::string, std::less<>> signatures;  // ".sig" assets by name
    for (const json& asset : *assets) {
      std::string name = text_member(asset, "name");
      if (name.ends_with(".sig")) signatures[name] = text_member(asset, "browser_download_url");
      if (name == "latest.json") {
        manifest_address = text_member(asset, "browser_download_url");
      } else if (is_package_name(name, platform)) {
        package = &asset;
      }
    }
    // A latest.json asset takes precedence over a package asset in the same release.
    if (manifest_address) {
      auto manifest = fetch_json(*manifest_address);
      if (!manifest) return std::unexpected(manifest.error());
      found = read_manifest(*manifest, *manifest_address, platform);
      if (!found) return found;
      // The GitHub answer's page, notes and date replace whatever the manifest had.
      if (*found) {
        (*found)->page = text_member(answer, "html_url");
        (*found)->notes = text_member(answer, "body");
        (*found)->published = text_member(answer, "published_at");
      }
    } else if (package == nullptr) {
      // Neither a manifest nor this platform's package: no release for this platform, which is not
      // an error.
      return std::optional<Release>{};
    } else {
      std::string digest = text_member(*package, "digest");
      if (!digest.starts_with("sha256:")) {
        return std::unexpected(bad_answer("the newest release at " + address + " has a " +
                                          std::string(platform) + " build without a digest"));
      }
      // Tag "v1.2.0" goes through version_text and then strip_v. Digest "sha256:ABC…" keeps what
      // follows its first 7 characters, lowercased.
      found = Release{strip_v(version_text(text_member(answer, "tag_name"))),
                      text_member(*package, "browser_download_url"),
                      lower_ascii(digest.substr(7)),
                      size_member(*package, "size"),
                      text_member(answer, "html_url"),
                      text_member(answer, "body"),
                      text_member(answer, "published_at")};
    }
    // A package without a signature of its own in the manifest may have one beside it.
    if (*found && (*found)->signature.empty()) {
      std::string_view url = (*found)->url;
      // For a URL ending in /VelmoorQuenra-1.2.0-win.zip this looks for the asset
      // "VelmoorQuenra-1.2.0-win.zip.sig". With no slash in the URL, rfind gives npos, and npos +
      // 1 is 0, so the whole URL is used.
      auto sig = signatures.find(std::string(url.substr(url.rfind('/') + 1)) + ".sig");
      if (sig != signatures.end()) (*found)->signature_url = sig->second;
    }
  } else {
    found = read_manifest(answer, address, platform);
    if (!found) return found;
  }
  // No release: nothing is left to check.
  if (!*found) return found;

  Release& release = **found;
  if (!release_is_sound(release)) {
    return std::unexpected(bad_answer("the update source " + address +
                                      " gave an unusable answer (version \"" + release.version +
                                      "\")"));
  }
  release.version = std::string(version_text(release.version));
  if (release.page.empty()) {
    // Without a page, the project's latest-release page is used for the configured GitHub or
    // backup endpoints; for any other address, the address itself is used.
    bool ours = address == sources.github_endpoint() || address == sources.backup_endpoint();
    release.page = ours ? sources.latest_page() : address;
  }
  return found;
}

Fetched fetch_release(const std::string& address, std::string_view platform, const Sources& sources,
                      AnswerCache* kept) {
  // A lambda, so the same lookup can run a second time after a stale cached answer is forgotten.
  auto fetch = [&] {
    auto answer = fetch_json(address, sources.http, kept);
    if (!answer) return Fetched(std::unexpected(answer.error()));
    return read_release(*answer, address, platform, sources, [&](const std::string& manifest) {
      return fetch_json(manifest, sources.http, kept);
    });
  };
  Fetched found = fetch();
  if (kept == nullptr) return found;
  // Retries only once, and only when a BadAnswer came from a cached answer that was reused.
  if (!found && found.error().kind == net::Kind::BadAnswer && kept->reused()) {
    // A kept answer that no longer reads is no fault of the source: forget it and ask afresh.
    kept->forget_reused();
    found = fetch();
  }
  if (found) {
    kept->keep();
  } else {
    kept->drop();
  }
  return found;
}

}  // namespace vkt::update
