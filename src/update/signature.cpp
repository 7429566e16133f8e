/*
 * Checks a downloaded package against the project's Ed25519 key before it is trusted for
 * unpacking. check_signature decodes the key, gets the signature text through signature_text,
 * decodes it, reads the whole package into memory and verifies it. Every refusal is an
 * InstallFailure that carries a sentence for the player and a detail for the launcher log, and the
 * detail quotes long or untidy text through shown.
 */
#include "update/signature.hpp"

#include "common/ed25519.hpp"
#include "common/path_text.hpp"
#include "platform/files.hpp"

namespace vkt::update {

namespace {

// The player's sentence when the release carries no signature at all, or its .sig asset answers
// with nothing.
constexpr const char* kUnsigned =
    "Update failed: the download isn't signed by the project; it was not installed.";
// The player's sentence when the signature text does not decode, or decodes but does not match the
// package.
constexpr const char* kForged =
    "Update failed: the download's signature isn't the project's; it was not installed.";

// A .sig asset holds one line of base64; anything much longer is not one.
constexpr std::size_t kMaxSignatureText = 4096;

InstallFailure refused(const char* player, std::string detail) {
  return InstallFailure{player, std::move(detail)};
}

// The signature's text: the release's own, or fetched from its .sig asset; empty when none.
std::expected<std::string, InstallFailure> signature_text(const Release& release,
                                                          const Sources& sources) {
  // A signature in the release wins over its address. When both are empty the text is empty, and
  // check_signature refuses that as unsigned.
  if (!release.signature.empty() || release.signature_url.empty()) return release.signature;
  auto answer = net::get_text(release.signature_url, false, sources.http);
  if (!answer) {
    return std::unexpected(InstallFailure{
        "Update failed: the download's signature couldn't be fetched (" +
            net::kind_words(answer.error().kind, answer.error().status, false) + ").",
        "signature " + release.signature_url + ": " + answer.error().text});
  }
  // An empty .sig answer is refused here rather than passed on as empty text, so the log names the
  // address that answered.
  if (answer->empty()) {
    return std::unexpected(
        refused(kUnsigned, "signature " + release.signature_url + ": the answer is empty"));
  }
  return std::move(*answer);
}

// The text as the log may show it: short, on one line.
std::string shown(std::string_view text) {
  // Keeps at most 100 characters and turns control bytes into spaces. A 150-character text is
  // logged as its first 100 characters followed by "...".
  std::string out(text.substr(0, 100));
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return "\"" + out + (text.size() > 100 ? "...\"" : "\"");
}

}  // namespace

InstallOutcome check_signature(const Release& release, const std::filesystem::path& package,
                               const Sources& sources) {
  // With no key built in, nothing is checked and the package is never read.
  if (sources.public_key.empty()) return {};
  auto key = ed25519::public_key_from_base64(sources.public_key);
  if (!key) {
    return std::unexpected(refused(
        "Update failed: this launcher's release key is damaged; download the launcher "
        "again from the project's page.",
        "the launcher's release key " + shown(sources.public_key) + " is not base64 of 32 bytes"));
  }
  auto text = signature_text(release, sources);
  if (!text) return std::unexpected(text.error());
  if (text->empty()) {
    return std::unexpected(refused(kUnsigned, "download " + release.url +
                                                  ": the release carries no signature (no "
                                                  "\"signature\" in its manifest, no .sig asset)"));
  }
  // An overlong text is cut to 4097 characters. That is still far longer than the base64 of 64
  // bytes, so it still fails to decode, but no more than that is handled.
  if (text->size() > kMaxSignatureText) text->resize(kMaxSignatureText + 1);
  auto signature = ed25519::signature_from_base64(*text);
  if (!signature) {
    return std::unexpected(refused(kForged, "download " + release.url + ": the signature " +
                                                shown(*text) +
                                                " is not the base64 text of 64 bytes"));
  }
  // Reads at most 512 MiB (kMaxSignedPackage >> 20 gives 512), because the whole file is the
  // signed message.
  auto bytes = platform::read_file(package, kMaxSignedPackage);
  if (!bytes) {
    if (bytes.error().kind == platform::FileErrorKind::too_large) {
      return std::unexpected(
          refused("Update failed: the download is too large to check its signature; it was not "
                  "installed.",
                  "download " + release.url + ": the package is larger than " +
                      std::to_string(kMaxSignedPackage >> 20) +
                      " MiB, the most whose signature is "
                      "checked"));
    }
    return std::unexpected(install_failure("can't read the download " + utf8_of(package) + ": " +
                                           bytes.error().message));
  }
  if (!ed25519::verify(*key, std::as_bytes(std::span(bytes->data(), bytes->size())), *signature)) {
    return std::unexpected(
        refused(kForged, "download " + release.url +
                             ": the signature doesn't match the package under the launcher's "
                             "release key " +
                             sources.public_key));
  }
  return {};
}

}  // namespace vkt::update
