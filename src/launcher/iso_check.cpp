/*
 * Reads and writes the one-line record of an image's online disc check. stamp ties a record to an
 * image by its size and write time. line builds stamp, digest hex, count and first unknown, and
 * write replaces the file whole. read loads at most 1 MiB and requires valid UTF-8; parse then
 * accepts the first line only if it begins with the current stamp, so a record for a changed image
 * is ignored.
 */
#include "launcher/iso_check.hpp"

#include <chrono>
#include <system_error>

#include "common/text.hpp"
#include "platform/files.hpp"

namespace vkt::iso_check {

namespace fs = std::filesystem;

std::optional<std::string> stamp(const fs::path& image) {
  std::error_code ec;
  std::uintmax_t size = fs::file_size(image, ec);
  if (ec) return std::nullopt;
  fs::file_time_type written = fs::last_write_time(image, ec);
  if (ec) return std::nullopt;
  auto since_1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
      fs::file_time_type::clock::to_sys(written).time_since_epoch());
  // A time before 1970 gives a negative count and no stamp, so a stamp never holds a minus sign.
  if (since_1970.count() < 0) return std::nullopt;
  return "files:" + std::to_string(size) + ":" + std::to_string(since_1970.count()) + ":";
}

namespace {

constexpr std::size_t kReadLimit = 1024 * 1024;

}  // namespace

std::optional<Remembered> parse(std::string_view text, std::string_view stamp) {
  std::string_view first = text.substr(0, text.find('\n'));
  // The carriage return is dropped only when a line feed followed, so CRLF text reads like LF text
  // while a lone final carriage return stays.
  if (first.size() < text.size() && first.ends_with('\r')) first.remove_suffix(1);
  if (!first.starts_with(stamp)) return std::nullopt;
  std::string_view rest = first.substr(stamp.size());

  std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::optional<disc::Digest> digest = sha256_from_hex(rest.substr(0, colon));
  rest.remove_prefix(colon + 1);
  colon = rest.find(':');
  // With no second colon, colon is npos and substr takes all the rest, so a line ending right
  // after the count still parses.
  std::optional<std::uint64_t> count = parse_whole_number(rest.substr(0, colon));
  if (!digest || !count) return std::nullopt;

  Remembered remembered{*digest, *count, std::nullopt};
  // Example: a rest of "12:" leaves nothing after the colon, so first_unknown stays none, while
  // "12:abc" gives "abc"; the empty form that line writes for none reads back as none.
  if (colon != std::string_view::npos && colon + 1 < rest.size()) {
    remembered.first_unknown = std::string(rest.substr(colon + 1));
  }
  return remembered;
}

std::optional<Remembered> read(const fs::path& file, std::string_view stamp) {
  // The file holds one line; a file far longer is not one we wrote.
  platform::FileResult<std::string> text = platform::read_file(file, kReadLimit);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return parse(*text, stamp);
}

std::string line(std::string_view stamp, const disc::Fingerprint& fingerprint) {
  return std::string(stamp) + sha256_hex(fingerprint.digest) + ":" +
         std::to_string(fingerprint.count) + ":" + fingerprint.first_unknown.value_or("") + "\n";
}

bool write(const fs::path& file, std::string_view line) {
  // A complete new file replaces the old one: the game never reads half a line.
  return platform::replace_file(file, line).has_value();
}

}  // namespace vkt::iso_check
