#include "update/answer_cache.hpp"

#include <string_view>
#include <system_error>

#include "common/sha256.hpp"
#include "platform/files.hpp"

namespace vkt::update {

namespace fs = std::filesystem;

namespace {

// The file: this line, the address, the ETag and the body's SHA-256 on a line each, then the
// body as it came. The address guards against a file put under another's name; the digest
// against a file damaged since it was written.
constexpr std::string_view kFormatLine = "velmoor-quenra kept answer 1";
// Room for the four head lines, however long an address the player's setting names.
constexpr std::size_t kHeadLimit = 64u << 10;

bool fits_a_line(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool sendable_etag(const std::string& etag) {
  return !etag.empty() && net::sendable_header({"If-None-Match", etag});
}

// The next line of `text` from `at` (without its line feed), or none.
std::optional<std::string_view> next_line(std::string_view text, std::size_t& at) {
  auto lf = text.find('\n', at);
  if (lf == std::string_view::npos) return std::nullopt;
  std::string_view line = text.substr(at, lf - at);
  at = lf + 1;
  return line;
}

std::optional<KeptAnswer> read_kept(std::string_view text, std::string_view address) {
  std::size_t at = 0;
  auto format = next_line(text, at);
  auto kept_address = next_line(text, at);
  auto etag = next_line(text, at);
  auto digest = next_line(text, at);
  if (!format || *format != kFormatLine || !kept_address || *kept_address != address || !etag ||
      !digest) {
    return std::nullopt;
  }
  std::string_view body = text.substr(at);
  auto expected = sha256_from_hex(*digest);
  if (!expected || *expected != sha256(body) || !sendable_etag(std::string(*etag))) {
    return std::nullopt;
  }
  return KeptAnswer{std::string(*etag), std::string(body)};
}

}  // namespace

fs::path kept_answer_file(const fs::path& data_dir, const std::string& address) {
  return data_dir / kKeptAnswersFolder / (sha256_hex(sha256(address)) + ".answer");
}

std::optional<KeptAnswer> find_kept_answer(const fs::path& data_dir, const std::string& address) {
  fs::path file = kept_answer_file(data_dir, address);
  auto text = platform::read_file(file, kHeadLimit + net::kMaxTextAnswer);
  if (!text) {
    // A file too long to be one of ours goes; one that can't be read now (held by another
    // process for a moment) stays for the next check.
    if (text.error().kind == platform::FileErrorKind::too_large) forget_answer(data_dir, address);
    return std::nullopt;
  }
  auto kept = read_kept(*text, address);
  if (!kept) forget_answer(data_dir, address);
  return kept;
}

bool keep_answer(const fs::path& data_dir, const std::string& address, const KeptAnswer& answer) {
  if (!fits_a_line(address) || !sendable_etag(answer.etag) ||
      answer.body.size() > net::kMaxTextAnswer ||
      address.size() + answer.etag.size() > kHeadLimit / 2) {
    return false;
  }
  std::string text;
  text.reserve(kFormatLine.size() + address.size() + answer.etag.size() + 68 + answer.body.size());
  text.append(kFormatLine).append("\n");
  text.append(address).append("\n");
  text.append(answer.etag).append("\n");
  text.append(sha256_hex(sha256(answer.body))).append("\n");
  text.append(answer.body);
  std::error_code ignored;
  fs::create_directories(data_dir / kKeptAnswersFolder, ignored);
  return platform::replace_file(kept_answer_file(data_dir, address), text).has_value();
}

void forget_answer(const fs::path& data_dir, const std::string& address) {
  std::error_code ignored;
  fs::remove(kept_answer_file(data_dir, address), ignored);
}

std::expected<std::string, net::HttpError> AnswerCache::get_text(const std::string& address,
                                                                 const net::HttpOptions& http) {
  std::optional<KeptAnswer> kept;
  if (!data_dir_.empty()) kept = find_kept_answer(data_dir_, address);
  net::Request request;
  request.json = true;
  if (kept) request.headers.emplace_back("If-None-Match", kept->etag);
  auto answer = net::get_text(address, request, http);
  if (!answer) return std::unexpected(answer.error());
  if (answer->response.status == 304 && kept) {
    reused_.push_back(address);
    return std::move(kept->body);
  }
  if (answer->response.status == 200 && !data_dir_.empty()) {
    auto etag = answer->response.headers.find("etag");
    std::string fresh_etag = etag == answer->response.headers.end() ? "" : etag->second;
    bool same = kept && kept->etag == fresh_etag && kept->body == answer->body;
    // An answer without an ETag is kept as nothing: the one kept before goes at keep().
    if (!same && (!fresh_etag.empty() || kept)) {
      fresh_.push_back({address, {std::move(fresh_etag), answer->body}});
    }
  }
  return std::move(answer->body);
}

void AnswerCache::keep() {
  for (const Fresh& fresh : fresh_) {
    // Never leave an older answer kept in place of a fresher one.
    if (!keep_answer(data_dir_, fresh.address, fresh.answer))
      forget_answer(data_dir_, fresh.address);
  }
  drop();
}

void AnswerCache::drop() {
  fresh_.clear();
  reused_.clear();
}

void AnswerCache::forget_reused() {
  for (const std::string& address : reused_)
    forget_answer(data_dir_, address);
  drop();
}

}  // namespace vkt::update
