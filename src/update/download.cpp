#include "update/download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "common/sha256.hpp"

namespace vkt::update {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPiece = 262144;

// TEMP until common/text
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string errno_text(int code) {
  return std::strerror(code);
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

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
  PackageWriter(fs::path file, std::uint64_t release_size, const Progress& progress)
      : file_(std::move(file)), release_size_(release_size), progress_(progress) {
    buffer_.reserve(kPiece);
  }
  ~PackageWriter() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool open(const net::Response& response) {
    total_ = response.content_length.value_or(release_size_);
    fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      failure_ = install_failure(file_.string() + ": " + errno_text(errno));
      return false;
    }
    return true;
  }

  bool add(std::span<const char> data) {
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
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
      return std::unexpected(install_failure("can't write the download: " + errno_text(errno)));
    return sha256_hex(digest_.finish());
  }

  const std::optional<InstallFailure>& failure() const { return failure_; }

 private:
  bool flush_piece() {
    digest_.add(std::string_view(buffer_.data(), buffer_.size()));
    if (!write_all(fd_, buffer_.data(), buffer_.size())) {
      failure_ = install_failure("can't write the download: " + errno_text(errno));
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
  std::uint64_t release_size_;
  const Progress& progress_;
  int fd_ = -1;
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
  PackageWriter writer(file, release.size, progress);
  net::Request request;
  request.on_response = [&](const net::Response& response) { return writer.open(response); };
  request.on_data = [&](std::span<const char> data) { return writer.add(data); };
  auto answer = net::get(release.url, request, sources.http);
  if (writer.failure()) return std::unexpected(*writer.failure());
  if (!answer) return std::unexpected(request_failure(answer.error(), release, sources));
  auto digest = writer.finish();
  if (!digest) return std::unexpected(digest.error());
  if (*digest != release.sha256) {
    return std::unexpected(InstallFailure{"Update failed: the download arrived damaged; try again.",
                                          "download " + release.url +
                                              ": the file is damaged (SHA-256 " + *digest +
                                              ", expected " + release.sha256 + ")"});
  }
  return {};
}

}  // namespace vkt::update
