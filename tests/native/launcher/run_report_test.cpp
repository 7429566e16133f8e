// The run report: the scale line's grammar, and what a pass over real log files finds.
#include <gtest/gtest.h>

#include <fstream>

#include "launcher/run_report.hpp"
#include "support/temp_dir.hpp"

namespace vkt::test {
namespace {

namespace fs = std::filesystem;

// Every scale line must start with exactly these bytes. The last two checks in ParsesByTheGrammar
// show that a misspelt prefix, or one led by a space, yields no scale.
constexpr std::string_view kPrefix = "gs native: resolution scale ";
// The report reads no more of the log than this: 4 MiB, that is 4194304 bytes.
// OnlyTheFirstFourMebibytesAreRead puts report lines on both sides of this mark.
constexpr std::size_t kLimit = 4 * 1024 * 1024;

// Builds a whole log line from the part after the prefix, so each case lists only what varies.
std::string scale_line(std::string_view rest) {
  return std::string(kPrefix) + std::string(rest);
}

// Turns an optional Scale into the snapshot's JSON text, so an absent scale compares as "null".
// Comparing text also makes a failing case print readably.
std::string described(const std::optional<Scale>& scale) {
  return dump(scale_json(scale));
}

// The accepted lines come first, then the refused ones. Some worked cases: "canvas asked" is
// reported as "window"; "04x" and "+4x" both give "4"; 4294967295 is taken but 4294967296 gives
// null anywhere in the line. "(graphics memory)" gives "memory" and "(largest texture ...)" gives
// "texture", while other text, or no space before the parenthesis, gives a null reason.
TEST(ScaleLine, ParsesByTheGrammar) {
  struct Case {
    std::string_view rest;
    std::string_view expected;  // the snapshot's scale member
  };
  const Case cases[] = {
      {"3x, capped: 4x asked; this GPU allows up to 3x (graphics memory)",
       R"({"used":3,"asked":"4","limit":3,"reason":"memory"})"},
      {"3x, capped: window asked; this GPU allows up to 3x (graphics memory)",
       R"({"used":3,"asked":"window","limit":3,"reason":"memory"})"},
      {"3x, capped: canvas asked; this GPU allows up to 3x (graphics memory)",
       R"({"used":3,"asked":"window","limit":3,"reason":"memory"})"},
      {"3x: 4x asked; this GPU allows up to 3x (graphics memory)",
       R"({"used":3,"asked":"4","limit":3,"reason":"memory"})"},
      {"3x: 4x asked; this GPU allows up to 3x",
       R"({"used":3,"asked":"4","limit":3,"reason":null})"},
      {"2x: 2x asked; this GPU allows up to 4x (largest texture is 8192 pixels)",
       R"({"used":2,"asked":"2","limit":4,"reason":"texture"})"},
      {"2x: 2x asked; this GPU allows up to 4x (graphics card)",
       R"({"used":2,"asked":"2","limit":4,"reason":null})"},
      {"2x: 2x asked; this GPU allows up to 4x(graphics memory)",
       R"({"used":2,"asked":"2","limit":4,"reason":null})"},
      {"3x: 04x asked; this GPU allows up to 3x",
       R"({"used":3,"asked":"4","limit":3,"reason":null})"},
      {"+3x: +4x asked; this GPU allows up to +3x",
       R"({"used":3,"asked":"4","limit":3,"reason":null})"},
      {"4294967295x: 4294967295x asked, this GPU allows up to 4294967295x",
       R"({"used":4294967295,"asked":"4294967295","limit":4294967295,"reason":null})"},
      // What lies between " asked" and the limit is not read, invalid UTF-8 included.
      {"1x: 1x asked \xFF\xFE whatever x: this GPU allows up to 8x",
       R"({"used":1,"asked":"1","limit":8,"reason":null})"},
      // Line endings and white space at the end go; a broken sequence at the end stays.
      {"3x: 4x asked; this GPU allows up to 3x (graphics memory)\r\n",
       R"({"used":3,"asked":"4","limit":3,"reason":"memory"})"},
      {"3x: 4x asked; this GPU allows up to 3x \xE3\x80\x80\n",
       R"({"used":3,"asked":"4","limit":3,"reason":null})"},
      {"3x: 4x asked; this GPU allows up to 3x (graphics memory\xE3\x80",
       R"({"used":3,"asked":"4","limit":3,"reason":"memory"})"},

      {"3x, capped: screen asked; this GPU allows up to 3x", "null"},
      {"3x, capped: Window asked; this GPU allows up to 3x", "null"},
      {"4294967296x: 4x asked; this GPU allows up to 3x", "null"},
      {"3x: 4294967296x asked; this GPU allows up to 3x", "null"},
      {"3x: 4x asked; this GPU allows up to 4294967296x", "null"},
      {"3x: 4x asked; this GPU allows up to lots", "null"},
      {"3x: 4x asked; this GPU allows up to 3 x", "null"},
      {"3x: 4 asked; this GPU allows up to 3x", "null"},
      {"3x: 4xx asked; this GPU allows up to 3x", "null"},
      {"3x: x asked; this GPU allows up to 3x", "null"},
      {"x: 4x asked; this GPU allows up to 3x", "null"},
      {"-3x: 4x asked; this GPU allows up to 3x", "null"},
      {" 3x: 4x asked; this GPU allows up to 3x", "null"},
      {"3x; 4x asked; this GPU allows up to 3x", "null"},
      {"3x, capped, capped: 4x asked; this GPU allows up to 3x", "null"},
      {"3x: 4x; this GPU allows up to 3x", "null"},
      {"3x: 4x asked; the GPU allows up to 3x", "null"},
      {"", "null"},
      {"\n", "null"},
  };
  // Each case is parsed as a full line. SCOPED_TRACE prints the case's rest when it fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rest);
    EXPECT_EQ(described(parse_scale_line(scale_line(c.rest))), c.expected);
  }
  EXPECT_FALSE(
      parse_scale_line("gs native: resolution scal 3x: 4x asked; this GPU allows up to 3x"));
  EXPECT_FALSE(
      parse_scale_line(" gs native: resolution scale 3x: 4x asked; this GPU allows up to 3x"));
}

// Each test gets its own temporary folder. A case writes vkt.log and then reads a fresh report of
// that folder, so one test can loop over several logs.
class RunReportFile : public ::testing::Test {
 protected:
  void write_log(std::string_view bytes) { write_file(dir_ / "vkt.log", bytes); }
  RunReport report() { return read_run_report(dir_.path()); }

  TempDir dir_;
};

// `bytes` of log lines that are neither of the two kinds, each 100 bytes with its line feed.
std::string filler(std::size_t bytes) {
  // Each filler line is 100 bytes: 16 for "renderer: frame ", 83 dots and the line feed. It
  // matches neither the scale prefix nor the software adapter prefix.
  std::string line = "renderer: frame " + std::string(83, '.') + "\n";
  std::string out;
  // Whole lines are added while they still fit within `bytes`.
  while (out.size() + line.size() <= bytes)
    out += line;
  // The rest becomes one line of dashes ending in a line feed, so the result is exactly `bytes`
  // long. For example, filler(250) gives two full lines, then 49 dashes and a line feed.
  if (out.size() < bytes) out += std::string(bytes - out.size() - 1, '-') + "\n";
  return out;
}

// A capped line with a memory reason, ending in a line feed. Its values differ from kOther, so the
// report shows which of the two it picked.
const std::string kGood =
    scale_line("3x, capped: 4x asked; this GPU allows up to 3x (graphics memory)\n");
const std::string kOther = scale_line("1x: 1x asked; this GPU allows up to 8x\n");

TEST_F(RunReportFile, NoLogReportsNothing) {
  RunReport none = report();
  EXPECT_FALSE(none.scale);
  EXPECT_FALSE(none.software_gpu);

  // A folder at the log's path must read as no log at all, not as a failure.
  fs::create_directory(dir_ / "vkt.log");  // a folder where the log should be
  none = report();
  EXPECT_FALSE(none.scale);
  EXPECT_FALSE(none.software_gpu);
}

TEST_F(RunReportFile, LatestGoodScaleLineWins) {
  struct Case {
    const char* name;
    std::string log;
    std::optional<std::string> scale;  // the line whose scale is reported
  };
  // "lotsx" does not parse as a limit, so this line is refused as a whole. A later refused line
  // must not displace an earlier good one.
  const std::string broken_limit =
      scale_line("3x, capped: 4x asked; this GPU allows up to lotsx (graphics memory)\n");
  // "crlf lines" swaps kOther's line feed for "\r\n". "prefix inside a line" puts "x " before the
  // prefix, so the prefix no longer starts the line.
  const Case cases[] = {
      {"later good line", kOther + "note\n" + kGood, kGood},
      {"later broken line", kGood + broken_limit, kGood},
      {"crlf lines", "boot\r\n" + kOther.substr(0, kOther.size() - 1) + "\r\n", kOther},
      {"last line without a line feed", kOther + kGood.substr(0, kGood.size() - 1), kGood},
      {"prefix inside a line", "x " + kGood, std::nullopt},
      {"broken only", broken_limit, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_log(c.log);
    auto scale = report().scale;
    // The expected text comes from parsing the chosen line itself, so these cases test which line
    // wins, not the grammar.
    EXPECT_EQ(described(scale), c.scale ? described(parse_scale_line(*c.scale)) : "null");
  }
}

TEST_F(RunReportFile, SoftwareAdapterLineMustStartALine) {
  struct Case {
    const char* name;
    std::string log;
    bool software;
  };
  // A software adapter line with nothing after its prefix still counts. "gs: software adapter:"
  // without the trailing space is shorter than the prefix and does not.
  const Case cases[] = {
      {"own line", "boot\ngs: software adapter: llvmpipe (LLVM 15)\nmore\n", true},
      {"last line, no line feed", "boot\ngs: software adapter: ", true},
      {"within a line", "boot\nnote gs: software adapter: llvmpipe\n", false},
      {"shorter than the prefix", "gs: software adapter:\n", false},
      {"hardware only", "gs: adapter: GeForce\n" + kGood, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_log(c.log);
    EXPECT_EQ(report().software_gpu, c.software);
  }
}

TEST_F(RunReportFile, OnlyTheFirstFourMebibytesAreRead) {
  const std::string software = "gs: software adapter: llvmpipe\n";
  // A ten-megabyte log whose only report lines lie beyond the limit.
  write_log(filler(kLimit) + kGood + software + filler(6 * 1024 * 1024));
  // filler(kLimit) fills the limit exactly, so kGood starts at the first byte that is not read.
  RunReport beyond = report();
  EXPECT_FALSE(beyond.scale);
  EXPECT_FALSE(beyond.software_gpu);

  // The same lines just inside the limit count.
  write_log(filler(kLimit - kGood.size() - software.size()) + kGood + software + filler(1024));
  // Here kGood and the adapter line end exactly at the limit, so both are read.
  RunReport inside = report();
  EXPECT_EQ(inside.scale, parse_scale_line(kGood));
  EXPECT_TRUE(inside.software_gpu);

  // A line cut by the limit is read as far as it goes: here up to the limit's "x".
  std::string cut = scale_line("3x, capped: 4x asked; this GPU allows up to 3x");
  // The cut line ends at byte kLimit, just after "up to 3x". The reader never sees " (graphics
  // memory)", so the reason comes out null.
  write_log(filler(kLimit - cut.size()) + cut + " (graphics memory)\n" + filler(1024));
  EXPECT_EQ(described(report().scale), R"({"used":3,"asked":"4","limit":3,"reason":null})");
}

TEST_F(RunReportFile, LinesAcrossReadBoundariesAndLongLines) {
  // Lines that begin a few bytes before a multiple of the 8 KiB read size, and a scale line
  // longer than the read size.
  for (std::size_t before : {8192 - 3, 8192 - 27, 3 * 8192 - 10}) {
    // Each offset starts a report line a few bytes before a multiple of 8192. That splits the line
    // between two reads.
    SCOPED_TRACE(before);
    std::string software = "gs: software adapter: swiftshader\n";
    write_log(filler(before) + kGood + filler(before) + software);
    RunReport found = report();
    EXPECT_EQ(found.scale, parse_scale_line(kGood));
    EXPECT_TRUE(found.software_gpu);
  }
  // The 20000 semicolons sit in the part that is not read, between " asked" and the limit. This
  // makes the line longer than two reads.
  std::string long_line = scale_line("5x: 6x asked" + std::string(20000, ';') +
                                     "this GPU allows up to 7x (largest texture)\n");
  // kGood comes first, so the later long line must win. The adapter line is followed by 20000
  // letters, so it also runs past one read.
  write_log(kGood + long_line + "gs: software adapter: " + std::string(20000, 'a') + "\n");
  RunReport long_lines = report();
  // The reason "(largest texture)" gives "texture", and the values come from the long line, not
  // from kGood.
  EXPECT_EQ(described(long_lines.scale), R"({"used":5,"asked":"6","limit":7,"reason":"texture"})");
  EXPECT_TRUE(long_lines.software_gpu);
}

}  // namespace
}  // namespace vkt::test
