// The play time file: what counts as a total, and accounting whole seconds into it.
#include <gtest/gtest.h>

#include "launcher/play_time.hpp"
#include "support/temp_dir.hpp"

namespace vkt::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The total lives in the saves folder under the data folder given to read_play_time.
fs::path play_time_file(const TempDir& dir) {
  return dir / "saves" / "playtime.txt";
}

TEST(PlayTime, ReadsTheTotalByItsRules) {
  struct Case {
    std::string_view content;
    std::uint64_t total;
  };
  // Surrounding white space, Unicode included, is trimmed; one leading plus and leading zeros are
  // accepted, up to the 64-bit maximum. Anything else (overflow, stray characters, inner space, a
  // bare or doubled sign, empty text, invalid UTF-8, an embedded NUL) reads as 0.
  const Case cases[] = {
      {"120", 120},
      {"  120\n", 120},
      {"\r\n\t120 \r\n", 120},
      {"+7", 7},
      {"\xE3\x80\x80 42\xC2\xA0", 42},  // Unicode white space at both ends
      {"0042", 42},
      {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", 0},  // one past 64 bits
      {"abc", 0},
      {"12a", 0},
      {"1 2", 0},
      {"-5", 0},
      {"+", 0},
      {"++5", 0},
      {"", 0},
      {"\xFF"
       "120",
       0},  // not UTF-8
      {std::string_view("12\0", 3), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    TempDir dir;
    fs::create_directories(dir / "saves");
    write_file(play_time_file(dir), c.content);
    EXPECT_EQ(read_play_time(dir.path()), c.total);
  }
  // A folder with no play time file reads as 0.
  TempDir missing;
  EXPECT_EQ(read_play_time(missing.path()), 0u);
}

TEST(PlayTime, AccountingRewritesTheTotalAsDigitsAlone) {
  struct Case {
    std::string_view before;
    std::string_view after;
  };
  // Whatever was there is parsed by the rules above and written back as plain digits: "letters"
  // counts as 0, so 0 + 5 gives "5"; 18446744073709551613 + 5 would overflow, so the sum stops at
  // 18446744073709551615.
  const Case cases[] = {
      {"  120\n", "125"},
      {"letters", "5"},
      {"18446744073709551613", "18446744073709551615"},  // stays at the largest total
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    TempDir dir;
    fs::create_directories(dir / "saves");
    write_file(play_time_file(dir), c.before);
    Clock::time_point point{};
    account_play_time(dir.path(), point, point + 5s);
    EXPECT_EQ(read_file(play_time_file(dir)), c.after);
    // The file is replaced through playtime.txt.tmp, which must not be left behind.
    EXPECT_FALSE(fs::exists(dir / "saves" / "playtime.txt.tmp"));
  }
}

TEST(PlayTime, FractionsCarryOverAndPartSecondsWriteNothing) {
  TempDir dir;
  Clock::time_point start{};
  Clock::time_point point = start;

  // Only whole seconds are accounted: 900 ms adds none, so `point` stays put and not even the
  // saves folder is made.
  account_play_time(dir.path(), point, start + 900ms);
  EXPECT_EQ(point, start);
  EXPECT_FALSE(fs::exists(dir / "saves"));

  // 1500 ms adds 1 s and moves `point` to start + 1 s; the remaining 500 ms carries over, so 2600
  // ms adds 1600 ms, that is one more whole second, for a total of 2.
  account_play_time(dir.path(), point, start + 1500ms);  // creates the saves folder
  EXPECT_EQ(point, start + 1s);
  account_play_time(dir.path(), point, start + 2600ms);
  EXPECT_EQ(point, start + 2s);
  EXPECT_EQ(read_file(play_time_file(dir)), "2");

  // A `now` before `point` is ignored instead of subtracting.
  account_play_time(dir.path(), point, start + 1s);  // a clock that went back adds nothing
  EXPECT_EQ(point, start + 2s);
  EXPECT_EQ(read_file(play_time_file(dir)), "2");
}

TEST(PlayTime, UnwritableFolderIsPassedOver) {
  TempDir dir;
  // A file stands where the saves folder belongs, so the total cannot be written; accounting gives
  // up quietly and leaves that file as it was.
  write_file(dir / "saves", "a file where the folder should be");
  Clock::time_point point{};
  account_play_time(dir.path(), point, point + 3s);
  EXPECT_EQ(read_play_time(dir.path()), 0u);
  EXPECT_EQ(read_file(dir / "saves"), "a file where the folder should be");
}

}  // namespace
}  // namespace vkt::test
