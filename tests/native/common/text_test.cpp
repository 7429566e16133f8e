// The shared text helpers: which bytes each trim takes, ASCII case, whole numbers at the edge of
// 64 bits.
#include "common/text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace vkt {
namespace {

// trim_line_space takes spaces, tabs, CR and LF but stops at a vertical tab or form feed, while
// trim_ascii_space takes those too. Blanks between words stay with both.
TEST(Trims, EachTakesItsOwnSetOfBytesFromBothEndsOnly) {
  struct Case {
    std::string_view text;
    std::string_view line;   // trim_line_space
    std::string_view ascii;  // trim_ascii_space
  };
  const Case cases[] = {
      {" \t key = value \r\n", "key = value", "key = value"},
      {"\v\f x \f\v", "\v\f x \f\v", "x"},
      {"\f \tx", "\f \tx", "x"},
      {"  inner  space  ", "inner  space", "inner  space"},
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // no-break space stays
      {" \r\n\t", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // The trace prints the input as a std::string, so its control bytes show escaped when a case
    // fails.
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(trim_line_space(c.text), c.line);
    EXPECT_EQ(trim_ascii_space(c.text), c.ascii);
  }
}

// Only A to Z fold, so UTF-8 bytes pass unchanged. "@" and "`", like "[" and "{", differ from each
// other by 0x20 just as capitals differ from small letters, yet must not match.
TEST(AsciiCase, OnlyAsciiCapitalsFold) {
  EXPECT_EQ(lower_ascii("Velmoor.APP @[Z]"), "velmoor.app @[z]");
  EXPECT_EQ(lower_ascii("\xC3\x89t\xC3\xA9"), "\xC3\x89t\xC3\xA9");  // É stays as it is
  EXPECT_TRUE(equals_ignoring_case(".App", ".aPP"));
  EXPECT_TRUE(equals_ignoring_case("", ""));
  EXPECT_FALSE(equals_ignoring_case("size", "sizes"));
  EXPECT_FALSE(equals_ignoring_case("@", "`"));  // neighbours of the letters are not letters
  EXPECT_FALSE(equals_ignoring_case("[", "{"));
  // The static_assert holds only if equals_ignoring_case can run at compile time.
  static_assert(equals_ignoring_case("NONE", "none"));
}

// Only ASCII digits with no sign or blanks count, and leading zeros are allowed.
// 18446744073709551615 is UINT64_MAX, and one more overflows to nullopt.
TEST(WholeNumbers, DigitsAloneThatFitSixtyFourBits) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> value;
  };
  const Case cases[] = {
      {"0", 0},
      {"0042", 42},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+1", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1x", std::nullopt},
      {"\xD9\xA1", std::nullopt},  // an Arabic-Indic digit is no ASCII digit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(parse_whole_number(c.text), c.value);
  }
}

// ".old" is appended to the whole name, extension included: "vkt.exe" becomes "vkt.exe.old".
TEST(WithOld, AddsToTheNameAndKeepsTheFolder) {
  EXPECT_EQ(with_old("/games/vq/vkt.exe"), std::filesystem::path("/games/vq/vkt.exe.old"));
  EXPECT_EQ(with_old("Velmoor Quenra.app"), std::filesystem::path("Velmoor Quenra.app.old"));
}

}  // namespace
}  // namespace vkt
