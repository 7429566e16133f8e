/*
 * Reads the release table line by line: an OTHER_RELEASE line carries a boot file and a
 * description in double quotes, and an OTHER_RELEASES_MORE line carries the link. Each lookup
 * scans the lines in order and stops at the first matching line. Boot files are compared by key,
 * so case and punctuation don't matter.
 */
#include "disc/releases.hpp"

#include <vector>

#include "common/text.hpp"

namespace vkt::disc {

namespace {

// Calls `each` with every line, trimmed; a carriage return before a line feed is the break's.
template <class Each>
void for_each_line(std::string_view text, Each each) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    // A true return from `each` ends the walk early; trimming also drops the carriage return
    // before a line feed.
    if (each(trim_ascii_space(text.substr(0, end)))) return;
    // The last line may have no line feed.
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// The texts between the first and second double quote, the third and fourth, and so on.
std::vector<std::string_view> quoted_arguments(std::string_view rest) {
  std::vector<std::string_view> args;
  while (true) {
    std::size_t open = rest.find('"');
    if (open == std::string_view::npos) break;
    std::size_t close = rest.find('"', open + 1);
    if (close == std::string_view::npos) break;
    // An unclosed quote ends the list: `"A" "B` gives only A.
    args.push_back(rest.substr(open + 1, close - open - 1));
    rest.remove_prefix(close + 1);
  }
  return args;
}

constexpr std::string_view kEntry = "OTHER_RELEASE(";
constexpr std::string_view kMore = "OTHER_RELEASES_MORE(";

}  // namespace

std::string boot_file_key(std::string_view boot_file) {
  std::string key;
  for (char c : boot_file) {
    if (c >= 'a' && c <= 'z') {
      // Only ASCII is upper-cased; every other byte, including non-ASCII, is dropped: ab-1.x gives
      // AB1X.
      key += static_cast<char>(c - 'a' + 'A');
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      key += c;
    }
  }
  return key;
}

std::optional<Release> find_release(std::string_view table, std::string_view key) {
  std::optional<Release> found;
  for_each_line(table, [&](std::string_view line) {
    if (!line.starts_with(kEntry)) return false;
    std::vector<std::string_view> args = quoted_arguments(line.substr(kEntry.size()));
    // An entry with a missing or extra quoted argument is skipped rather than reported.
    if (args.size() != 2 || boot_file_key(args[0]) != key) return false;
    found = Release{std::string(args[0]), std::string(args[1])};
    return true;
  });
  return found;
}

std::string releases_link(std::string_view table) {
  std::string link;
  for_each_line(table, [&](std::string_view line) {
    if (!line.starts_with(kMore)) return false;
    std::vector<std::string_view> args = quoted_arguments(line.substr(kMore.size()));
    // The first MORE line ends the search even without an argument, and the link then stays empty.
    if (!args.empty()) link = args[0];
    return true;
  });
  return link;
}

}  // namespace vkt::disc
