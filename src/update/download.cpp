#include "update/download.hpp"

#include <algorithm>
#include <optional>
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

InstallFailure request_failure(const net::HttpError& error, const Release& release,
                               const Sources& sources) {
  // A body cut short without a system error still means the connection was cut.
  net::Kind kind = error.kind == net::Kind::Other && error.reading ? net::Kind::Cut : error.kind;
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

// The download's sink: gathers 256 KiB pieces, digests and writes each, and reports progress.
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
  bool open(const net::Response& response) {
    total_ = response.content_length.value_or(release_size_);
    // The least of the sizes the answer and the release declare (0: none declared).
    for (std::uint64_t declared : {response.content_length.value_or(0), release_size_}) {
      if (declared != 0 && (limit_ == 0 || declared < limit_)) limit_ = declared;
    }
    auto created = platform::FileWriter::create(file_);
    if (!created) {
      failure_ = install_failure(utf8_of(file_) + ": " + created.error().message);
      return false;
    }
    out_.emplace(std::move(*created));
    return true;
  }

  bool add(std::span<const char> data) {
    // A server that sends more than was declared is stopped at once, not after it has filled
    // the disk: the package could not be the release's anyway.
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

  // The remaining piece written and the file closed; the digest as 64 lower-case digits.
  std::expected<std::string, InstallFailure> finish() {
    if (!buffer_.empty() && !flush_piece()) return std::unexpected(*failure_);
    if (auto closed = out_->close(); !closed) {
      return std::unexpected(
          install_failure("can't write the download: " + closed.error().message));
    }
    return sha256_hex(digest_.finish());
  }

  const std::optional<InstallFailure>& failure() const { return failure_; }

 private:
  bool flush_piece() {
    digest_.add(std::string_view(buffer_.data(), buffer_.size()));
    if (auto written = out_->write(std::string_view(buffer_.data(), buffer_.size())); !written) {
      failure_ = install_failure("can't write the download: " + written.error().message);
      return false;
    }
    done_ += buffer_.size();
    buffer_.clear();
    if (progress_ && (done_ == total_ || done_ - reported_ >= kPiece)) {
      progress_(done_, total_);
      reported_ = done_;
    }
    return true;
  }

  fs::path file_;
  std::string url_;
  std::uint64_t release_size_;
  std::uint64_t limit_ = 0;
  const Progress& progress_;
  std::optional<platform::FileWriter> out_;
  Sha256 digest_;
  std::vector<char> buffer_;
  std::uint64_t total_ = 0;
  std::uint64_t done_ = 0;
  std::uint64_t reported_ = 0;
  std::optional<InstallFailure> failure_;
};

}  // namespace

InstallOutcome download_package(const Release& release, const fs::path& file,
                                const Sources& sources, const Progress& progress) {
  PackageWriter writer(file, release.url, release.size, progress);
  net::Request request;
  request.on_response = [&](const net::Response& response) { return writer.open(response); };
  request.on_data = [&](std::span<const char> data) { return writer.add(data); };
  auto answer = net::get(release.url, request, sources.http);
  if (writer.failure()) return std::unexpected(*writer.failure());
  if (!answer) return std::unexpected(request_failure(answer.error(), release, sources));
  auto digest = writer.finish();
  if (!digest) return std::unexpected(digest.error());
  if (*digest != release.sha256) {
    return std::unexpected(
        InstallFailure{kDamaged, "download " + release.url + ": the file is damaged (SHA-256 " +
                                     *digest + ", expected " + release.sha256 + ")"});
  }
  return {};
}

}  // namespace vkt::update
