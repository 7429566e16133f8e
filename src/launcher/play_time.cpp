/*
 * Keeps the total seconds played in saves/playtime.txt. read_play_time reads at most 4 KiB and
 * requires valid UTF-8 and a whole number after white space and an optional plus are removed;
 * otherwise it gives 0. account_play_time adds the elapsed whole seconds to that total and
 * rewrites the file.
 */
#include "launcher/play_time.hpp"

#include <limits>
#include <optional>
#include <string>

#include "common/text.hpp"
#include "platform/files.hpp"

namespace vkt {

namespace fs = std::filesystem;

namespace {

// A total is at most 20 digits; anything much longer is not one.
constexpr std::size_t kPlayTimeLimit = 4096;

fs::path play_time_file(const fs::path& data_dir) {
  return data_dir / "saves" / "playtime.txt";
}

std::optional<std::uint64_t> parse_seconds(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  return parse_whole_number(text);
}

// A failed write leaves the older total whole; the total is written again a minute later.
void write_play_time(const fs::path& file, std::uint64_t total) {
  (void)platform::replace_file(file, std::to_string(total));
}

}  // namespace

std::uint64_t read_play_time(const fs::path& data_dir) {
  auto text = platform::read_file(play_time_file(data_dir), kPlayTimeLimit);
  if (!text || !is_valid_utf8(*text)) return 0;
  return parse_seconds(trim_white_space(*text)).value_or(0);
}

void account_play_time(const fs::path& data_dir, std::chrono::steady_clock::time_point& point,
                       std::chrono::steady_clock::time_point now) {
  if (now <= point) return;
  // Example: with point at 0 and now at 61.7 s, 61 s are added and point moves to 61 s, so the 0.7
  // s left over counts in the next call instead of being lost.
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - point);
  if (seconds.count() <= 0) return;
  point += seconds;

  std::error_code ec;
  // The saves folder is made first so the replacement has a place to go; a failure here only lets
  // the write fail.
  fs::create_directories(data_dir / "saves", ec);
  std::uint64_t total = read_play_time(data_dir);
  auto added = static_cast<std::uint64_t>(seconds.count());
  // The total saturates at the largest 64-bit value instead of wrapping past it.
  total = added > std::numeric_limits<std::uint64_t>::max() - total
              ? std::numeric_limits<std::uint64_t>::max()
              : total + added;
  write_play_time(play_time_file(data_dir), total);
}

}  // namespace vkt
