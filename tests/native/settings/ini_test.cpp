/*
 * Checks the settings text from one line up to the environment. Lines split into key and value,
 * reads find a setting in a whole text and give its raw and effective forms, and edits rewrite one
 * setting while keeping every other byte. The launcher lookup lets an environment variable that is
 * set win over the file. Names match without regard to case and with or without the VKT_ prefix,
 * and size lives in the file as separate width and height lines. Table tests trace each case, so a
 * failure names its input.
 */
#include <gtest/gtest.h>

#include "build_info.hpp"
#include "common/path_text.hpp"
#include "settings/ini.hpp"
#include "settings/table.hpp"
#include "support/env.hpp"
#include "support/temp_dir.hpp"

namespace vkt::settings {
namespace {

using test::set_env;
using test::TempDir;
using test::unset_env;
using test::write_file;

// parse_line splits at the first equals sign, so "k = a=b" keeps "a=b". It drops a leading byte
// order mark, the blanks around key and value and a trailing carriage return. Blank, comment and
// section lines, lines without an equals sign and lines with an empty key give nothing.
TEST(SettingsLine, ParsesKeyAndValue) {
  struct Case {
    std::string_view line;
    std::optional<std::pair<std::string_view, std::string_view>> parsed;
  };
  using P = std::pair<std::string_view, std::string_view>;
  // A # or ; starts a comment only after whitespace, so "v#c;d" stays whole. A quoted value is
  // taken exactly up to its closing quote and the rest is dropped, while an unclosed quote stays
  // ordinary text and is still cut at " ;".
  const Case cases[] = {
      {"key = value", P{"key", "value"}},
      {"\xEF\xBB\xBF key=v", P{"key", "v"}},
      {"\tk\t=\tv\t\r", P{"k", "v"}},
      {"k = a=b", P{"k", "a=b"}},
      {"k =", P{"k", ""}},
      {"k = v # note", P{"k", "v"}},
      {"k = v\t;note", P{"k", "v"}},
      {"k = ;note", P{"k", ""}},
      {"k = v#c;d", P{"k", "v#c;d"}},
      {R"(k = "a # b" trailing)", P{"k", "a # b"}},
      {R"(k = " lead")", P{"k", " lead"}},
      {R"(k = "")", P{"k", ""}},
      {R"(k = "unterminated ; x)", P{"k", "\"unterminated"}},
      {"k = two words  ", P{"k", "two words"}},
      {"", std::nullopt},
      {" \t\r", std::nullopt},
      {"# k = v", std::nullopt},
      {"  ; k = v", std::nullopt},
      {"[section]", std::nullopt},
      {"\xEF\xBB\xBF[section]", std::nullopt},
      {"no equals sign", std::nullopt},
      {" = value", std::nullopt},
  };
  for (const Case& c : cases) {
    auto parsed = parse_line(c.line);
    SCOPED_TRACE(std::string(c.line));
    ASSERT_EQ(parsed.has_value(), c.parsed.has_value());
    if (parsed) {
      EXPECT_EQ(parsed->key, c.parsed->first);
      EXPECT_EQ(parsed->value, c.parsed->second);
    }
  }
}

// raw_value takes the first non-empty value under any spelling of the name, or nothing.
// effective_value_in turns that into the form in use, such as lower-cased words or "no" as "0",
// and gives the default when raw_value has nothing, as the server case shows.
TEST(SettingsFile, RawAndEffectiveValues) {
  struct Case {
    std::string_view text;
    std::string_view name;
    std::optional<std::string_view> raw;
    std::string_view effective;
  };
  // In the first case the empty "window =" is passed over, and VKT_WINDOW wins over the later
  // line. size is built from width and height, with a missing half filled from 896x672, so width
  // 1280 alone gives 1280x672. Monitor in either half makes the whole size monitor, and a size
  // line of its own is never read.
  const Case cases[] = {
      {"window =\nVKT_WINDOW = fullscreen\nwindow = windowed\n", "window", "fullscreen",
       "fullscreen"},
      {"vkt_window = FULLSCREEN", "WINDOW", "FULLSCREEN", "fullscreen"},
      {"width = 1280\n", "size", "1280x672", "1280x672"},
      {"height = 960\n", "size", "896x960", "896x960"},
      {"width = 1920\nVKT_WINDOW_HEIGHT = 1080\n", "SIZE", "1920x1080", "1920x1080"},
      {"width = Monitor\nheight = 720\n", "size", "monitor", "monitor"},
      {"size = 1280x720\n", "size", std::nullopt, "monitor"},
      {"", "size", std::nullopt, "monitor"},
      {"width =\n", "size", std::nullopt, "monitor"},
      {"; skip_movies = 0\n# skip_movies = 0\n[game]\nskip_movies = no\n", "skip_movies", "no",
       "0"},
      {"Volume = 7\n", "volume", "7", "7"},
      {"iso = /a\xFF\xFE"
       "b\n",
       "iso",
       "/a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b",
       "/a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b"},
      {"gamma = 2.0\n", "gamma", "2.0", "2.0"},
      {"\xEF\xBB\xBF"
       "fps = 144\r\n",
       "fps", "144", "144"},
      {"fps = 144\r", "fps", "144", "144"},
      {"server =\n", "server", std::nullopt, build::race_server},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + std::string(c.text));
    EXPECT_EQ(raw_value(c.text, c.name), c.raw);
    EXPECT_EQ(effective_value_in(c.text, c.name), c.effective);
  }
  EXPECT_EQ(effective_value_in(std::nullopt, "window"), "borderless");
}

// One edit: the input text, the setting and value passed to edit, and the exact text expected
// back, with what as the trace label.
struct EditCase {
  std::string_view what;
  std::string_view before;
  std::string_view name;
  std::string_view value;
  std::string_view after;
};

// edit rewrites the first line holding the setting under its plain lower-case name, drops any
// comment on it and removes later lines for it. An absent setting is appended, after a line ending
// if the text lacks one.
TEST(SettingsEdit, ChangesOneLineAndKeepsEveryOtherByte) {
  // Appended lines take the first line's ending, a replaced line keeps its own, and a byte order
  // mark stays in front. Values holding # or ; or with blanks at either end are quoted, never
  // otherwise changed. size becomes width and height lines, each replaced in place or appended,
  // and an existing size line is left alone.
  const EditCase cases[] = {
      {"first line replaced, later ones removed", "window =\n# keep\nVKT_WINDOW = fullscreen\n",
       "window", "windowed", "window = windowed\n# keep\n"},
      {"environment name and case", "a = 1\nWINDOW = x ; old\n", "Vkt_Window", "fullscreen",
       "a = 1\nwindow = fullscreen\n"},
      {"appended to an empty text", "", "fps", "120", "fps = 120\n"},
      {"line ending added before appending", "a = 1", "fps", "120", "a = 1\nfps = 120\n"},
      {"replaced last line gets an ending", "a = 1\nfps = 60", "fps", "120", "a = 1\nfps = 120\n"},
      {"later duplicate without ending removed", "window = a\nb = 1\nVKT_WINDOW = c", "window",
       "borderless", "window = borderless\nb = 1\n"},
      {"carriage returns kept on replace", "a = 1\r\nwindow = x\r\nb = 2", "window", "borderless",
       "a = 1\r\nwindow = borderless\r\nb = 2"},
      {"carriage returns on append", "a = 1\r\nb = 2", "fps", "120",
       "a = 1\r\nb = 2\r\nfps = 120\r\n"},
      {"first line decides the ending", "a = 1\nb = 2\r\n", "fps", "120",
       "a = 1\nb = 2\r\nfps = 120\n"},
      {"replaced line keeps its own ending", "a = 1\nfps = 60\r\nb = 2\n", "fps", "120",
       "a = 1\nfps = 120\r\nb = 2\n"},
      {"byte order mark survives", "\xEF\xBB\xBFwindow = x\n# c\n", "window", "windowed",
       "\xEF\xBB\xBFwindow = windowed\n# c\n"},
      {"byte order mark kept when appending", "\xEF\xBB\xBF# c\n", "fps", "60",
       "\xEF\xBB\xBF# c\nfps = 60\n"},
      {"comments, sections and unknown keys kept",
       "# fps = 1\n; fps = 2\n[video]\nVolume = 7\n  \n", "fps", "240",
       "# fps = 1\n; fps = 2\n[video]\nVolume = 7\n  \nfps = 240\n"},
      {"unknown name written as given", "Foo = 1\n", "foo", "2", "foo = 2\n"},
      {"semicolon quoted", "", "iso", "a;b", "iso = \"a;b\"\n"},
      {"hash quoted", "", "iso", "C:\\#games\\x.iso", "iso = \"C:\\#games\\x.iso\"\n"},
      {"leading space quoted", "", "name", " AB", "name = \" AB\"\n"},
      {"trailing tab quoted", "", "name", "AB\t", "name = \"AB\t\"\n"},
      {"inner spaces unquoted", "", "name", "A B", "name = A B\n"},
      {"empty value", "fps = 60\n", "fps", "", "fps =\n"},
      {"value not canonicalised", "", "vsync", " On", "vsync = \" On\"\n"},
      {"size as two lines", "a = 1\n", "size", "1280X960", "a = 1\nwidth = 1280\nheight = 960\n"},
      {"size parts trimmed", "height = 1\nwidth = 2\n", "SIZE", " 1920 x 1080 ",
       "height = 1080\nwidth = 1920\n"},
      {"size monitor", "", "size", "Monitor", "width = monitor\nheight = monitor\n"},
      {"size line itself untouched", "size = 1x1\n", "size", "896x672",
       "size = 1x1\nwidth = 896\nheight = 672\n"},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto edited = edit(c.before, c.name, c.value);
    ASSERT_TRUE(edited.has_value()) << edited.error();
    EXPECT_EQ(*edited, c.after);
  }
}

// Quoted values read back unchanged. An emptied value reads back as nothing because raw_value
// passes over empty values, and a size written as 1280X960 reads back lower-cased from its two
// lines.
TEST(SettingsEdit, WrittenValuesReadBackWhole) {
  for (std::string_view value : {"a;b", "#x", " lead", "trail ", "x # y", "\tA\t", "C:\\a b\\c"}) {
    auto edited = edit("fps = 60\n", "iso", value);
    ASSERT_TRUE(edited);
    EXPECT_EQ(raw_value(*edited, "iso"), value);
  }
  auto empty = edit("iso = x\n", "iso", "");
  ASSERT_TRUE(empty);
  EXPECT_EQ(raw_value(*empty, "iso"), std::nullopt);
  auto window = edit("", "size", "1280X960");
  ASSERT_TRUE(window);
  EXPECT_EQ(raw_value(*window, "size"), "1280x960");
}

// Names with a blank, a non-ASCII byte or an equals sign are refused, and so is a line break in a
// value, reported against the key. Double quotes and NUL have messages of their own, and a size
// must be two parts joined by x.
TEST(SettingsEdit, RefusesBadNamesValuesAndSizes) {
  struct Case {
    std::string_view name;
    std::string_view value;
    std::string_view error;
  };
  const Case cases[] = {
      {"win dow", "x", "not a setting: win dow"},
      {"", "x", "not a setting: "},
      {"w\xC3\xADndow", "x", "not a setting: w\xC3\xADndow"},
      {"window=", "x", "not a setting: window="},
      {"iso", "a\nb", "not a setting: iso"},
      {"iso", "a\rb", "not a setting: iso"},
      {"iso", "a\"b", "a value can't hold a double quote (\")"},
      {"iso", std::string_view("a\0b", 3), "a value can't hold a NUL character"},
      {"size", "1280", "not a window size: 1280"},
      {"size", "", "not a window size: "},
      {"size", "1280\n720", "not a setting: size"},
      {"size", "\"1280x720\"", "a value can't hold a double quote (\")"},
  };
  for (const Case& c : cases) {
    auto edited = edit("iso = keep\n", c.name, c.value);
    ASSERT_FALSE(edited.has_value()) << c.name;
    EXPECT_EQ(edited.error(), c.error);
  }
  // A name and a value of the longest sizes are still written.
  const std::string name(kMaxNameSize, 'k');
  const std::string value(kMaxValueSize, 'v');
  auto longest = edit("iso = keep\n", name, value);
  ASSERT_TRUE(longest);
  EXPECT_EQ(raw_value(*longest, name), value);
}

// Each test starts and ends with the four variables unset, so a value set by one test can't reach
// the next.
class LauncherSetting : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"VKT_SETTINGS", "VKT_NET_SERVER", "VKT_UPDATE_URL", "VKT_ISO"}) {
      unset_env(name);
    }
  }
  void TearDown() override { SetUp(); }
  TempDir dir;
};

// A variable that is set wins exactly as it is, even empty or with blanks, and can be asked for by
// its own name. Otherwise the file's effective value answers, and update_url, found in neither,
// comes back empty.
TEST_F(LauncherSetting, EnvironmentWinsUnchangedElseTheFileDecides) {
  write_file(dir / "vkt.ini", "server = wss://file.example\nauto_update = ON\niso = /x.iso\n");
  EXPECT_EQ(launcher_setting(dir.path(), "server"), "wss://file.example");
  EXPECT_EQ(launcher_setting(dir.path(), "auto_update"), "on");
  EXPECT_EQ(launcher_setting(dir.path(), "update_url"), "");

  set_env("VKT_NET_SERVER", "");
  EXPECT_EQ(launcher_setting(dir.path(), "server"), "");
  set_env("VKT_NET_SERVER", " wss://env ");
  EXPECT_EQ(launcher_setting(dir.path(), "VKT_NET_SERVER"), " wss://env ");
#ifndef _WIN32
  // Windows keeps the environment as UTF-16, where bytes that are not UTF-8 can't be set at all.
  set_env("VKT_ISO", "/bad\xFF.iso");  // not valid text: the file's value
  EXPECT_EQ(launcher_setting(dir.path(), "iso"), "/x.iso");
#endif

  TempDir empty;
  unset_env("VKT_NET_SERVER");
  EXPECT_EQ(launcher_setting(empty.path(), "server"), build::race_server);

  // VKT_SETTINGS names the file to use in place of the one in the given folder, so the empty
  // folder still reads dir's file.
  set_env("VKT_SETTINGS", utf8_of(dir / "vkt.ini"));
  EXPECT_EQ(settings_path(empty.path()), dir / "vkt.ini");
  EXPECT_EQ(launcher_setting(empty.path(), "server"), "wss://file.example");
  // NONE turns the file off altogether: even dir's own file is ignored, and the built-in server
  // answers.
  set_env("VKT_SETTINGS", "NONE");
  EXPECT_EQ(launcher_setting(dir.path(), "server"), build::race_server);
}

// Settings are off only for none in any case or exactly 0; anything else, even 00 or a path ending
// in none, names a file. read_for_display gives nothing when settings are off, the file is missing
// or the path is a folder, and otherwise the stored bytes, invalid UTF-8 and carriage return
// included.
TEST(SettingsPath, OffOnlyForNoneOrZero) {
  for (std::string_view off : {"none", "NONE", "NoNe", "0"})
    EXPECT_TRUE(settings_off(off)) << off;
  for (std::string_view on : {"00", "0.ini", "none.ini", "./none", "/tmp/vkt.ini", " 0"}) {
    EXPECT_FALSE(settings_off(on)) << on;
  }
  EXPECT_EQ(read_for_display("none"), std::nullopt);
  TempDir dir;
  EXPECT_EQ(read_for_display(dir / "missing.ini"), std::nullopt);
  EXPECT_EQ(read_for_display(dir.path()), std::nullopt);  // a folder
  write_file(dir / "vkt.ini", "a\xFF\r\n");
  EXPECT_EQ(read_for_display(dir / "vkt.ini"), "a\xFF\r\n");
}

}  // namespace
}  // namespace vkt::settings
