#include "update/download.hpp"

#include <algorithm>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "common/path_text.hpp"
#include "common/sha256.hpp"
#include "common/text.hpp"
#include "platform/files.hpp"

namespace vkt::update {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPiece = 262144;
constexpr const char* kDamaged = "Update failed: the download arrived damaged; try again.";

// The host of an address, lower-cased, without user, port or path.
std::string host_of(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  if (auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  if (url.starts_with('[')) return lower_ascii(url.substr(0, url.find(']') + 1));
  return lower_ascii(url.substr(0, url.find(':')));
}

// The server a download failure names to the player.
std::string server_name(const std::string& url, const Sources& sources) {
  std::string host = host_of(url);
  if (host == host_of(sources.github_web) || host == "githubusercontent.com" ||
      host.ends_with(".githubusercontent.com")) {
    return "GitHub";
  }
  return "the download server";
}

// The kind a failed request counts as: a body cut short without a system error still means the
// connection was cut.
net::Kind kind_of(const net::HttpError& error) {
  return error.kind == net::Kind::Other && error.reading ? net::Kind::Cut : error.kind;
}

// Whether another attempt may mend a failed request: a cut or stalled connection and a server's
// own error may pass; a refused or unreachable server only once the download has begun (the
// network came back or the server restarted), not an address that never answered. A refusal
// (4xx, rate limits) stays a refusal.
bool worth_another_attempt(const net::HttpError& error, bool begun) {
  switch (kind_of(error)) {
    case net::Kind::Cut:
      return true;
    case net::Kind::TimedOut:
      return begun || error.reading;
    case net::Kind::Refused:
    case net::Kind::Offline:
      return begun;
    case net::Kind::Http:
      return error.status >= 500;
    default:
      return false;
  }
}

InstallFailure request_failure(const net::HttpError& error, const Release& release,
                               const Sources& sources) {
  net::Kind kind = kind_of(error);
  std::string server = server_name(release.url, sources);
  std::string detail = "download " + release.url + ": " + error.text;
  if (kind == net::Kind::RateLimited) {
    return InstallFailure{"Update failed: " + server +
                              " is limiting downloads from your connection; try again later.",
                          detail};
  }
  return InstallFailure{"Update failed: the download couldn't reach " + server + " (" +
                            net::kind_words(kind, error.status, false) + ").",
                        detail};
}

// The launcher log's detail names every attempt when there were several.
InstallFailure with_attempts(InstallFailure failure, const std::vector<std::string>& attempts) {
  if (attempts.size() > 1) {
    failure.detail += " (" + std::to_string(attempts.size()) + " attempts:";
    for (std::size_t i = 0; i < attempts.size(); ++i) {
      failure.detail += (i == 0 ? " " : ", ") + attempts[i];
    }
    failure.detail += ")";
  }
  return failure;
}

// A 206 answer's Content-Range, "bytes FIRST-LAST/WHOLE"; nothing for any other form (a whole
// length of "*" among them: it could not be checked).
struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t whole = 0;
};
std::optional<ContentRange> content_range(const net::Response& response) {
  auto header = response.headers.find("content-range");
  if (header == response.headers.end()) return std::nullopt;
  std::string_view text = trim_line_space(header->second);
  if (text.size() < 6 || lower_ascii(text.substr(0, 6)) != "bytes ") return std::nullopt;
  text = trim_line_space(text.substr(6));
  auto dash = text.find('-');
  auto slash = text.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) {
    return std::nullopt;
  }
  auto first = parse_whole_number(text.substr(0, dash));
  auto last = parse_whole_number(text.substr(dash + 1, slash - dash - 1));
  auto whole = parse_whole_number(text.substr(slash + 1));
  if (!first || !last || !whole || *first > *last || *last >= *whole) return std::nullopt;
  return ContentRange{*first, *last, *whole};
}

// What If-Range may carry to ask for the rest of the file an answer began: its ETag unless weak
// (a weak one may not be sent there), else its Last-Modified date; nothing when it has neither,
// and then a cut download starts over rather than join two files.
std::optional<std::string> validator_of(const net::Response& response) {
  auto etag = response.headers.find("etag");
  if (etag != response.headers.end()) {
    std::string_view value = trim_line_space(etag->second);
    if (!value.empty() && !value.starts_with("W/")) return std::string(value);
  }
  auto date = response.headers.find("last-modified");
  if (date != response.headers.end() && !trim_line_space(date->second).empty()) {
    return std::string(trim_line_space(date->second));
  }
  return std::nullopt;
}

// The download's sink over all its attempts: gathers 256 KiB pieces, digests and writes each, and
// reports progress. The digest always covers exactly the bytes in the file and the buffer.
class PackageWriter {
 public:
  PackageWriter(fs::path file, std::string url, std::uint64_t release_size,
                const Progress& progress)
      : file_(std::move(file)),
        url_(std::move(url)),
        release_size_(release_size),
        progress_(progress) {
    buffer_.reserve(kPiece);
  }

  // The answer to a request for the file from byte `from` on (0: the whole file). A 206 that
  // holds exactly the rest of the same file is appended; any other answer is the whole file and
  // replaces what came before. A 206 that doesn't fit is refused and misfit() says why.
  bool open(const net::Response& response, std::uint64_t from) {
    if (response.status != 206) return start(response, response.content_length);
    auto range = content_range(response);
    bool fits = range && range->first == from && range->last + 1 == range->whole &&
                (!response.content_length || *response.content_length == range->whole - from) &&
                (from == 0 || whole_ == 0 || range->whole == whole_);
    if (!fits) {
      auto header = response.headers.find("content-range");
      misfit_ = "asked for bytes " + std::to_string(from) + "- of " +
                (whole_ != 0 ? std::to_string(whole_) : std::string("?")) +
                ", the server sent the range " +
                (header != response.headers.end() ? "\"" + header->second + "\"" : "(none)");
      return false;
    }
    if (from == 0) return start(response, range->whole);
    if (whole_ == 0) whole_ = range->whole;
    if (limit_ == 0 || range->whole < limit_) limit_ = range->whole;
    return true;
  }

  bool add(std::span<const char> data) {
    // A server that sends more than was declared is stopped at once, not after it has filled
    // the disk: the package could not be the release's anyway. The bound holds for the whole
    // file, over every attempt.
    if (limit_ != 0 && data.size() > limit_ - done_ - buffer_.size()) {
      failure_ = InstallFailure{kDamaged, "download " + url_ + ": more than the " +
                                              std::to_string(limit_) + " bytes declared arrived"};
      return false;
    }
    while (!data.empty()) {
      std::size_t take = std::min(kPiece - buffer_.size(), data.size());
      buffer_.insert(buffer_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
      data = data.subspan(take);
      if (buffer_.size() == kPiece && !flush_piece()) return false;
    }
    return true;
  }

  // Writes the piece that waits, so that another attempt asks for the bytes after the file's.
  bool settle() { return buffer_.empty() || flush_piece(); }

  // The remaining piece written and the file closed; the digest as 64 lower-case digits.
  std::expected<std::string, InstallFailure> finish() {
    if (!settle()) return std::unexpected(*failure_);
    if (auto closed = out_->close(); !closed) {
      return std::unexpected(
          install_failure("can't write the download: " + closed.error().message));
    }
    return sha256_hex(digest_.finish());
  }

  const std::optional<InstallFailure>& failure() const { return failure_; }
  // Why the last answer was refused, once.
  std::optional<std::string> take_misfit() { return std::exchange(misfit_, std::nullopt); }
  bool begun() const { return out_.has_value(); }
  std::uint64_t done() const { return done_; }  // in the file, after settle()
  std::uint64_t received() const { return done_ + buffer_.size(); }
  std::uint64_t whole() const { return whole_; }  // 0: not known
  const std::optional<std::string>& validator() const { return validator_; }

 private:
  // The file (again) from its first byte: `length` is the whole file's as the answer gives it.
  bool start(const net::Response& response, std::optional<std::uint64_t> length) {
    whole_ = length.value_or(release_size_);
    // The least of the sizes the answer and the release declare (0: none declared).
    limit_ = 0;
    for (std::uint64_t declared : {length.value_or(0), release_size_}) {
      if (declared != 0 && (limit_ == 0 || declared < limit_)) limit_ = declared;
    }
    validator_ = validator_of(response);
    out_.reset();
    auto created = platform::FileWriter::create(file_);
    if (!created) {
      failure_ = install_failure(utf8_of(file_) + ": " + created.error().message);
      return false;
    }
    out_.emplace(std::move(*created));
    digest_ = Sha256();
    buffer_.clear();
    done_ = 0;
    reported_ = 0;
    return true;
  }

  bool flush_piece() {
    digest_.add(std::string_view(buffer_.data(), buffer_.size()));
    if (auto written = out_->write(std::string_view(buffer_.data(), buffer_.size())); !written) {
      failure_ = install_failure("can't write the download: " + written.error().message);
      return false;
    }
    done_ += buffer_.size();
    buffer_.clear();
    if (progress_ && (done_ == whole_ || done_ - reported_ >= kPiece)) {
      progress_(done_, whole_);
      reported_ = done_;
    }
    return true;
  }

  fs::path file_;
  std::string url_;
  std::uint64_t release_size_;
  const Progress& progress_;
  std::optional<platform::FileWriter> out_;
  Sha256 digest_;
  std::vector<char> buffer_;
  std::uint64_t whole_ = 0;  // also the progress's total
  std::uint64_t limit_ = 0;
  std::uint64_t done_ = 0;
  std::uint64_t reported_ = 0;
  std::optional<std::string> validator_;
  std::optional<std::string> misfit_;
  std::optional<InstallFailure> failure_;
};

}  // namespace

InstallOutcome download_package(const Release& release, const fs::path& file,
                                const Sources& sources, const Progress& progress) {
  PackageWriter writer(file, release.url, release.size, progress);
  std::vector<std::string> attempts;  // how each attempt ended, for the launcher log
  bool ranges = true;
  for (std::size_t attempt = 1;; ++attempt) {
    std::uint64_t from = 0;
    net::Request request;
    if (ranges && writer.done() > 0 && writer.validator()) {
      from = writer.done();
      request.headers = {{"Range", "bytes=" + std::to_string(from) + "-"},
                         {"If-Range", *writer.validator()}};
    }
    request.on_response = [&writer, from](const net::Response& response) {
      return writer.open(response, from);
    };
    request.on_data = [&writer](std::span<const char> data) { return writer.add(data); };
    auto answer = net::get(release.url, request, sources.http);
    if (answer) {
      if (attempt > 1) {
        attempts.push_back("to the end at " + std::to_string(writer.received()) + " bytes");
      }
      break;
    }
    if (writer.failure()) return std::unexpected(with_attempts(*writer.failure(), attempts));
    // What arrived stays: the file and the digest hold the same bytes for the next attempt.
    if (!writer.settle()) return std::unexpected(with_attempts(*writer.failure(), attempts));

    net::HttpError error = answer.error();
    auto misfit = writer.take_misfit();
    bool restart = misfit || (error.status == 416 && from != 0);
    if (misfit) error = net::HttpError{net::Kind::BadAnswer, 0, *misfit, true};
    attempts.push_back(net::kind_name(kind_of(error), error.status) + " at " +
                       std::to_string(writer.done()) + " bytes" +
                       (misfit ? " (" + *misfit + ")" : std::string()));
    bool again = restart || worth_another_attempt(error, writer.begun());
    // Every byte is in although the end of the answer wasn't seen: the digest judges them.
    if (again && !restart && writer.whole() != 0 && writer.done() == writer.whole()) break;
    if (!again || attempt > sources.download_pauses.size()) {
      return std::unexpected(with_attempts(request_failure(error, release, sources), attempts));
    }
    if (restart) {
      // The server can't give the rest of this file: take it whole, never asking for a range.
      ranges = false;
    } else {
      std::this_thread::sleep_for(sources.download_pauses[attempt - 1]);
    }
  }
  auto digest = writer.finish();
  if (!digest) return std::unexpected(with_attempts(digest.error(), attempts));
  if (*digest != release.sha256) {
    return std::unexpected(with_attempts(
        InstallFailure{kDamaged, "download " + release.url + ": the file is damaged (SHA-256 " +
                                     *digest + ", expected " + release.sha256 + ")"},
        attempts));
  }
  return {};
}

}  // namespace vkt::update
