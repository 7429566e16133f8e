#include "update/launcher_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "build_info.hpp"
#include "platform/files.hpp"

namespace vkt::update {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kLogLimit = 262144;
// A log far beyond its limit (not written by us) is not read into memory to be cut.
constexpr std::size_t kReadLimit = 64 * kLogLimit;

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Rewrites the log as its second half, through a temporary file so that a failure leaves the
// whole log rather than a cut one.
void trim_log(const fs::path& log) {
  auto text = platform::read_file(log, kReadLimit);
  if (!text) return;
  std::string_view half = std::string_view(*text).substr(text->size() / 2);
  if (auto lf = half.find('\n'); lf != std::string_view::npos) half.remove_prefix(lf + 1);

  fs::path temp = log;
  temp += ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  bool ok = write_all(fd, half) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  std::error_code ec;
  if (ok) fs::rename(temp, log, ec);
  if (!ok || ec) {
    fs::remove(temp, ec);
    return;
  }
  // Else a power cut could bring back the whole log, or no log at all.
  (void)platform::flush_folder(log.parent_path());
}

}  // namespace

std::string log_line(std::chrono::system_clock::time_point when, std::string_view text) {
  std::string clean(text);
  for (char& c : clean) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  ::gmtime_r(&t, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &utc);
  return std::string(stamp) + " " + std::string(build::version) + " " + clean + "\n";
}

void append_log(const fs::path& data_dir, std::string_view text) {
  try {
    fs::path log = data_dir / "launcher.log";
    std::error_code ec;
    auto size = fs::file_size(log, ec);
    if (!ec && size > kLogLimit) trim_log(log);
    std::string line = log_line(std::chrono::system_clock::now(), text);
    // O_NONBLOCK: a FIFO in the log's place would otherwise hold the thread until read.
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) return;
    write_all(fd, line);
    ::close(fd);
  } catch (...) {
    // The log is best effort: a failure to write it never reaches the player.
  }
}

}  // namespace vkt::update
