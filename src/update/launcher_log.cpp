#include "update/launcher_log.hpp"

#include <chrono>
#include <cstdio>

#include "build_info.hpp"
#include "platform/files.hpp"

namespace vkt::update {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kLogLimit = 262144;
// A log far beyond its limit (not written by us) is not read into memory to be cut.
constexpr std::size_t kReadLimit = 64 * kLogLimit;

// Rewrites the log as its second half, replaced whole so that a failure leaves the whole log
// rather than a cut one.
void trim_log(const fs::path& log) {
  auto text = platform::read_file(log, kReadLimit);
  if (!text) return;
  std::string_view half = std::string_view(*text).substr(text->size() / 2);
  if (auto lf = half.find('\n'); lf != std::string_view::npos) half.remove_prefix(lf + 1);
  (void)platform::replace_file(log, half);
}

}  // namespace

std::string log_line(std::chrono::system_clock::time_point when, std::string_view text) {
  std::string clean(text);
  for (char& c : clean) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  // The calendar of std::chrono, the same on every system (gmtime_r is POSIX's only).
  auto seconds = std::chrono::floor<std::chrono::seconds>(when);
  auto day = std::chrono::floor<std::chrono::days>(seconds);
  std::chrono::year_month_day date(day);
  std::chrono::hh_mm_ss time(seconds - day);
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return std::string(stamp) + " " + std::string(build::version) + " " + clean + "\n";
}

void append_log(const fs::path& data_dir, std::string_view text) {
  try {
    fs::path log = data_dir / "launcher.log";
    std::error_code ec;
    auto size = fs::file_size(log, ec);
    if (!ec && size > kLogLimit) trim_log(log);
    // A FIFO in the log's place fails rather than holding the thread until read.
    (void)platform::append_file(log, log_line(std::chrono::system_clock::now(), text));
  } catch (...) {
    // The log is best effort: a failure to write it never reaches the player.
  }
}

}  // namespace vkt::update
