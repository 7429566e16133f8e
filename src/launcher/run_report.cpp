#include "launcher/run_report.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "common/text.hpp"
#include "platform/file_reader.hpp"

namespace vkt {

namespace {

// The words of the two line forms. Their sizes are constants, so comparing them costs a few
// instructions.
constexpr char kScalePrefix[] = "gs native: resolution scale ";
constexpr char kSoftwarePrefix[] = "gs: software adapter: ";
constexpr char kCapped[] = ", capped";
constexpr char kAsked[] = " asked";
constexpr char kAllows[] = "this GPU allows up to ";
constexpr char kMemory[] = " (graphics memory";
constexpr char kTexture[] = " (largest texture";

constexpr std::size_t kBufferSize = 8192;
constexpr std::size_t kReadLimit = 4 * 1024 * 1024;

template <std::size_t N>
constexpr std::size_t length(const char (&)[N]) {
  return N - 1;
}

template <std::size_t N>
bool starts(std::string_view text, const char (&word)[N]) {
  return text.size() >= N - 1 && std::memcmp(text.data(), word, N - 1) == 0;
}

template <std::size_t N>
bool skip(std::string_view& text, const char (&word)[N]) {
  if (!starts(text, word)) return false;
  text.remove_prefix(N - 1);
  return true;
}

// Where `c` first occurs in `text`, or npos. The distances inside a scale line are a few bytes,
// where a plain loop beats a call to memchr.
std::size_t find(std::string_view text, char c) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == c) return i;
  }
  return std::string_view::npos;
}

// Where `word` first occurs in `text`, or npos.
template <std::size_t N>
std::size_t find(std::string_view text, const char (&word)[N]) {
  constexpr std::size_t n = N - 1;
  for (std::size_t i = 0; i + n <= text.size(); ++i) {
    if (text[i] == word[0] && std::memcmp(text.data() + i, word, n) == 0) return i;
  }
  return std::string_view::npos;
}

// Decimal digits with an optional leading "+", fitting 32 bits.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    auto digit = static_cast<unsigned>(c) - '0';
    if (digit > 9) return std::nullopt;
    value = value * 10 + digit;
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// The log's first 4 MiB (or less, to the end of the file or the first read error), read once
// in 8 KiB reads. Nothing when the log can't be opened (a folder, a link to nothing, no right).
struct Window {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;

  std::string_view text() const { return {bytes.get(), size}; }
};

std::optional<Window> read_window(const std::filesystem::path& log) {
  // A plain read-only open: on POSIX the game may go on writing, renaming or deleting the log.
  auto file = platform::FileReader::open(log);
  if (!file) return std::nullopt;
  Window window{std::make_unique_for_overwrite<char[]>(kReadLimit)};
  while (window.size < kReadLimit) {
    std::size_t want = std::min(kBufferSize, kReadLimit - window.size);
    auto read = file->read_at(
        window.size, std::as_writable_bytes(std::span(window.bytes.get() + window.size, want)));
    if (!read) break;
    std::size_t got = *read;
    window.size += got;
    if (got < want) break;  // the end of the file, or a read error
  }
  return window;
}

// Whether some line of the text begins with the software adapter prefix. memchr runs over the
// prefix's least common letter in log text, the "f" of "software", and only where one occurs are
// the bytes around it compared: most of a log is passed over by the fast byte search alone.
bool has_software_adapter_line(std::string_view text) {
  constexpr std::size_t kAt = 6;
  static_assert(kSoftwarePrefix[kAt] == 'f');
  const char* begin = text.data();
  const char* end = begin + text.size();
  for (const char* at = begin + std::min(kAt, text.size()); at < end;) {
    const char* f = static_cast<const char*>(std::memchr(at, 'f', end - at));
    if (f == nullptr) return false;
    const char* start = f - kAt;
    if ((start == begin || start[-1] == '\n') && starts({start, end}, kSoftwarePrefix)) {
      return true;
    }
    at = f + 1;
  }
  return false;
}

}  // namespace

namespace {

// A parsed scale line without its texts, so that the broken lines tried before the one that
// parses cost no allocation. `asked` 0 with `window` set stands for "window".
struct RawScale {
  std::uint32_t used = 0;
  std::uint32_t asked = 0;
  bool window = false;
  std::uint32_t limit = 0;
  enum class Reason : std::uint8_t { none, memory, texture } reason = Reason::none;
};

std::optional<RawScale> parse_raw(std::string_view line) {
  // Invalid UTF-8 would be replaced by U+FFFD, which leaves every ASCII byte in place; as every
  // delimiter and number here is ASCII, the line is parsed as bytes with the same outcome.
  if (!starts(line, kScalePrefix)) return std::nullopt;
  line = trim_end_white_space(line);
  if (!starts(line, kScalePrefix)) return std::nullopt;
  std::string_view rest = line.substr(length(kScalePrefix));

  RawScale scale;
  std::size_t x = find(rest, 'x');
  if (x == std::string_view::npos) return std::nullopt;
  auto used = parse_u32(rest.substr(0, x));
  if (!used) return std::nullopt;
  scale.used = *used;
  rest.remove_prefix(x + 1);

  skip(rest, kCapped);
  if (!skip(rest, ": ")) return std::nullopt;

  std::size_t asked_end = find(rest, kAsked);
  if (asked_end == std::string_view::npos) return std::nullopt;
  std::string_view asked = rest.substr(0, asked_end);
  if (asked == "window" || asked == "canvas") {
    scale.window = true;
  } else {
    if (asked.empty() || asked.back() != 'x') return std::nullopt;
    auto number = parse_u32(asked.substr(0, asked.size() - 1));
    if (!number) return std::nullopt;
    scale.asked = *number;
  }
  rest.remove_prefix(asked_end + length(kAsked));

  std::size_t allows = find(rest, kAllows);
  if (allows == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(allows + length(kAllows));

  x = find(rest, 'x');
  if (x == std::string_view::npos) return std::nullopt;
  auto limit = parse_u32(rest.substr(0, x));
  if (!limit) return std::nullopt;
  scale.limit = *limit;
  rest.remove_prefix(x + 1);

  if (starts(rest, kMemory)) {
    scale.reason = RawScale::Reason::memory;
  } else if (starts(rest, kTexture)) {
    scale.reason = RawScale::Reason::texture;
  }
  return scale;
}

Scale with_texts(const RawScale& raw) {
  Scale out;
  out.used = raw.used;
  out.asked = raw.window ? "window" : std::to_string(raw.asked);
  out.limit = raw.limit;
  if (raw.reason == RawScale::Reason::memory) out.reason = "memory";
  if (raw.reason == RawScale::Reason::texture) out.reason = "texture";
  return out;
}

}  // namespace

std::optional<Scale> parse_scale_line(std::string_view line) {
  auto raw = parse_raw(line);
  if (!raw) return std::nullopt;
  return with_texts(*raw);
}

bool is_software_adapter_line(std::string_view line) noexcept {
  return starts(line, kSoftwarePrefix);
}

RunReport read_run_report(const std::filesystem::path& data_dir) {
  RunReport report;
  auto window = read_window(data_dir / "vkt.log");
  if (!window) return report;
  std::string_view text = window->text();
  report.software_gpu = has_software_adapter_line(text);
  // The latest scale line that parses wins, so the lines are tried from the last one back and
  // the first that parses ends the search; the lines before it would all be replaced.
  for (std::size_t end = text.size(); end > 0;) {
    std::size_t feed = end > 1 ? text.rfind('\n', end - 2) : std::string_view::npos;
    std::size_t begin = feed == std::string_view::npos ? 0 : feed + 1;
    std::string_view line = text.substr(begin, end - begin);
    end = begin;
    if (line[0] != 'g') continue;  // both prefixes begin with "g"
    if (auto raw = parse_raw(line)) {
      report.scale = with_texts(*raw);
      break;
    }
  }
  return report;
}

json scale_json(const std::optional<Scale>& scale) {
  if (!scale) return nullptr;
  json out = json::object();
  out["used"] = scale->used;
  out["asked"] = scale->asked;
  out["limit"] = scale->limit;
  out["reason"] = scale->reason ? json(*scale->reason) : json(nullptr);
  return out;
}

}  // namespace vkt
