#include "launcher/run_report.hpp"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

#include "launcher/game_text.hpp"

namespace vkt {

namespace {

constexpr std::string_view kScalePrefix = "gs native: resolution scale ";
constexpr std::string_view kSoftwarePrefix = "gs: software adapter: ";
constexpr std::string_view kCapped = ", capped";
constexpr std::string_view kAsked = " asked";
constexpr std::string_view kAllows = "this GPU allows up to ";
constexpr std::string_view kMemory = " (graphics memory";
constexpr std::string_view kTexture = " (largest texture";

constexpr std::size_t kBufferSize = 8192;
constexpr std::size_t kReadLimit = 4 * 1024 * 1024;

// Decimal digits with an optional leading "+", fitting 32 bits.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool skip(std::string_view& text, std::string_view expected) {
  if (!text.starts_with(expected)) return false;
  text.remove_prefix(expected.size());
  return true;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Reads the log's first 4 MiB through an 8 KiB buffer and hands `take` every line (line feed
// included when it has one) that begins with `prefix`; a line cut by the limit or the end of the
// file counts as far as it goes. With `whole_lines` false a line is handed over as soon as its
// prefix is seen. `take` answers false to stop. Answers false when the log can't be opened.
template <typename Take>
bool scan_lines(const std::filesystem::path& log, std::string_view prefix, bool whole_lines,
                Take take) {
  // A plain read-only open: on POSIX the game may go on writing, renaming or deleting the log.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(log.c_str(), "rb"));
  if (!file) return false;
  std::setvbuf(file.get(), nullptr, _IONBF, 0);

  char buffer[kBufferSize];
  std::string line;  // the current line's bytes, kept only while it may begin with the prefix
  bool keep = true;  // the current line may still begin with the prefix
  std::size_t total = 0;
  while (total < kReadLimit) {
    std::size_t want = std::min(kBufferSize, kReadLimit - total);
    std::size_t got = std::fread(buffer, 1, want, file.get());
    if (got == 0) break;
    total += got;
    const char* at = buffer;
    const char* end = buffer + got;
    while (at < end) {
      const char* feed = static_cast<const char*>(std::memchr(at, '\n', end - at));
      const char* stop = feed != nullptr ? feed + 1 : end;
      if (keep) {
        std::string_view piece(at, stop - at);
        std::size_t have = line.size();
        bool differs = false;
        if (have < prefix.size()) {
          std::size_t check = std::min(prefix.size() - have, piece.size());
          differs = piece.substr(0, check) != prefix.substr(have, check);
        }
        if (differs) {
          keep = false;
          line.clear();
        } else {
          line.append(piece);
          if (!whole_lines && line.size() >= prefix.size()) {
            if (!take(std::string_view(line))) return true;
            keep = false;
            line.clear();
          }
        }
      }
      if (feed != nullptr) {
        if (keep && line.size() >= prefix.size() && !take(std::string_view(line))) return true;
        line.clear();
        keep = true;
      }
      at = stop;
    }
    if (got < want) break;  // the end of the file, or a read error
  }
  if (keep && line.size() >= prefix.size()) take(std::string_view(line));
  return true;
}

}  // namespace

std::optional<Scale> parse_scale_line(std::string_view line) {
  // Invalid UTF-8 would be replaced by U+FFFD, which leaves every ASCII byte in place; as every
  // delimiter and number here is ASCII, the line is parsed as bytes with the same outcome.
  line = trim_end_space(line);
  if (!line.starts_with(kScalePrefix)) return std::nullopt;
  std::string_view rest = line.substr(kScalePrefix.size());

  Scale scale;
  std::size_t x = rest.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  auto used = parse_u32(rest.substr(0, x));
  if (!used) return std::nullopt;
  scale.used = *used;
  rest.remove_prefix(x + 1);

  skip(rest, kCapped);
  if (!skip(rest, ": ")) return std::nullopt;

  std::size_t asked_end = rest.find(kAsked);
  if (asked_end == std::string_view::npos) return std::nullopt;
  std::string_view asked = rest.substr(0, asked_end);
  if (asked == "window" || asked == "canvas") {
    scale.asked = "window";
  } else {
    if (!asked.ends_with('x')) return std::nullopt;
    auto number = parse_u32(asked.substr(0, asked.size() - 1));
    if (!number) return std::nullopt;
    scale.asked = std::to_string(*number);
  }
  rest.remove_prefix(asked_end + kAsked.size());

  std::size_t allows = rest.find(kAllows);
  if (allows == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(allows + kAllows.size());

  x = rest.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  auto limit = parse_u32(rest.substr(0, x));
  if (!limit) return std::nullopt;
  scale.limit = *limit;
  rest.remove_prefix(x + 1);

  if (rest.starts_with(kMemory)) {
    scale.reason = "memory";
  } else if (rest.starts_with(kTexture)) {
    scale.reason = "texture";
  }
  return scale;
}

bool is_software_adapter_line(std::string_view line) noexcept {
  return line.starts_with(kSoftwarePrefix);
}

RunReport read_run_report(const std::filesystem::path& data_dir) {
  std::filesystem::path log = data_dir / "vkt.log";
  RunReport report;
  scan_lines(log, kScalePrefix, true, [&](std::string_view line) {
    if (auto scale = parse_scale_line(line)) report.scale = std::move(*scale);
    return true;
  });
  scan_lines(log, kSoftwarePrefix, false, [&](std::string_view) {
    report.software_gpu = true;
    return false;
  });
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
