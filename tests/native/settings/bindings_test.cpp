/*
 * Tests for the binding tables and for reading and writing one device's layout line. The table
 * tests check key order and uniqueness, the default layouts, and the input labels for each button
 * style. The line tests compare what a line reads as, written back, and its notes word for word.
 * Two seeded random tests check the wider rules: any layout that keeps the rules survives a write
 * and a read unchanged, and any text at all reads, after the menu check, as a layout that keeps
 * the rules. The helpers turn names into numbers so the cases can be written with names.
 */
#include "settings/bindings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace vkt::settings {
namespace {

// Index 1 of the device array is the first controller; its notes start with "pad1", and index 0 is
// the keyboard.
constexpr int kPad1 = 1;

// The name must be in the key table, because the lookup's result is used without a check; the same
// holds for pad below.
std::uint8_t vk(std::string_view name) {
  return key_by_name(name)->vk;
}
std::uint8_t pad(std::string_view name) {
  return pad_input_by_name(name)->id;
}
// A linear search by id. An unknown id throws, so a mistyped target fails the test instead of
// indexing some other target.
int target(std::string_view id) {
  for (int t = 0; t < kTargetCount; ++t) {
    if (targets()[t].id == id) return t;
  }
  throw std::invalid_argument(std::string(id));
}

// The numbers a device's layouts may hold, 0 excluded.
std::vector<std::uint8_t> inputs_of(int device) {
  std::vector<std::uint8_t> all;
  // A controller gets the pad input ids, which run from 1 as the table test shows, and the
  // keyboard gets its key numbers.
  if (is_controller(device)) {
    for (const PadInput& input : pad_inputs())
      all.push_back(input.id);
  } else {
    for (const Key& key : keys())
      all.push_back(key.vk);
  }
  return all;
}

// The key names are joined with a trailing space, so the whole order is checked in one comparison.
// After that, each key's number, usage and code must be unique, and key_by_vk must return the
// table's own entry, compared by address.
TEST(BindingTables, KeysAndInputsAreDistinctAndInTheirOrder) {
  std::string order;
  for (const Key& key : keys()) {
    order += key.name;
    order += ' ';
  }
  EXPECT_EQ(order,
            "a b c d e f g h i j k l m n o p q r s t u v w x y z 1 2 3 4 5 6 7 8 9 0 enter "
            "backspace tab space minus equals lbracket rbracket backslash semicolon quote "
            "backquote comma period slash intlbackslash f1 f2 f3 f4 f5 f6 f7 f8 f9 f10 f11 f12 "
            "insert home pageup delete end pagedown right left down up kp_divide kp_multiply "
            "kp_minus kp_plus kp1 kp2 kp3 kp4 kp5 kp6 kp7 kp8 kp9 kp0 kp_period lshift rshift ");
  std::set<int> vks, usages;
  std::set<std::string_view> codes;
  for (const Key& key : keys()) {
    EXPECT_TRUE(vks.insert(key.vk).second) << key.name;
    EXPECT_TRUE(usages.insert(key.usage).second) << key.name;
    EXPECT_TRUE(codes.insert(key.code).second) << key.name;
    EXPECT_EQ(key_by_vk(key.vk), &key);
  }
  // Pad input ids are dense and in table order: entry i has id i + 1, and lookup by id returns
  // that same entry.
  for (int i = 0; i < kPadInputCount; ++i) {
    EXPECT_EQ(pad_inputs()[i].id, i + 1);
    EXPECT_EQ(pad_input_by_id(i + 1), &pad_inputs()[i]);
  }
  // Spot checks where a slip in the generated runs would show.
  EXPECT_EQ(key_by_name("kp0")->vk, 96);
  EXPECT_EQ(key_by_name("kp0")->usage, 98);
  EXPECT_EQ(key_by_name("kp9")->code, "Numpad9");
  EXPECT_EQ(key_by_name("0")->usage, 39);
  EXPECT_EQ(key_by_name("f12")->vk, 123);
  EXPECT_EQ(key_by_name("intlbackslash")->label, "Key Beside Shift");
  EXPECT_EQ(key_by_vk(27), nullptr);  // Escape is not among them
}

// An empty line stands for the defaults: each default layout writes as "" and "" reads back to it
// with no notes.
TEST(BindingTables, DefaultLayoutsKeepEveryRuleAndWriteTheEmptyText) {
  for (int d = 0; d < kDeviceCount; ++d) {
    const Layout& defaults = default_layout(d);
    EXPECT_EQ(broken_rule(d, defaults), std::nullopt) << d;
    EXPECT_EQ(write_line(d, defaults), "") << d;
    std::vector<std::string> notes;
    EXPECT_EQ(read_line(d, "", &notes), defaults);
    EXPECT_TRUE(notes.empty());
  }
  const Layout& keyboard = default_layout(kKeyboard);
  // A pair holds a primary and an alternate input; 0 means none, so the keyboard's default left
  // stick up is unbound.
  EXPECT_EQ(keyboard.inputs[target("cross")], (Layout::Pair{vk("space"), vk("x")}));
  EXPECT_EQ(keyboard.inputs[target("triangle")], (Layout::Pair{vk("s"), vk("backspace")}));
  EXPECT_EQ(keyboard.inputs[target("lstick_up")], (Layout::Pair{0, 0}));
  const Layout& controller = default_layout(kPad1);
  EXPECT_EQ(controller.inputs[target("l2")], (Layout::Pair{pad("lt"), 0}));
  EXPECT_EQ(controller.inputs[target("select")], (Layout::Pair{pad("back"), 0}));
}

// Only 1 and 3 choose a style of their own. Every other value, negative or beyond 32 bits
// included, falls back to xbox.
TEST(BindingTables, InputLabelsFollowTheButtonStyle) {
  EXPECT_EQ(button_style(1), ButtonStyle::playstation);
  EXPECT_EQ(button_style(3), ButtonStyle::nintendo);
  for (std::int64_t other : {0LL, 2LL, 4LL, -1LL, 1LL << 40})
    EXPECT_EQ(button_style(other), ButtonStyle::xbox);

  struct Case {
    int device;
    int input;
    ButtonStyle style;
    std::string_view label;
  };
  // The same number 21 reads as LT, L2 or ZL depending on the style. A number outside the device's
  // table, including 0 and a key's number on a controller, labels as "?".
  const Case cases[] = {
      {kKeyboard, 32, ButtonStyle::playstation, "Space"},
      {kKeyboard, 226, ButtonStyle::xbox, "Key Beside Shift"},
      {kKeyboard, 27, ButtonStyle::xbox, "?"},
      {kKeyboard, 0, ButtonStyle::xbox, "?"},
      {kPad1, 21, ButtonStyle::xbox, "LT"},
      {kPad1, 21, ButtonStyle::playstation, "L2"},
      {4, 21, ButtonStyle::nintendo, "ZL"},
      {2, 5, ButtonStyle::playstation, "Share"},
      {2, 15, ButtonStyle::xbox, "Share"},
      {kPad1, 23, ButtonStyle::xbox, "?"},
      {kPad1, 65, ButtonStyle::xbox, "?"},  // a key's number on a controller
  };
  for (const Case& c : cases) {
    EXPECT_EQ(input_label(c.device, c.input, c.style), c.label) << c.device << " " << c.input;
  }
}

// Reading lines: what the layout writes back as, and the notes, word for word.
TEST(BindingLines, ReadingFollowsTheRulesAndNotesEachProblem) {
  struct Case {
    int device;
    std::string_view line;
    std::string_view written;  // the layout read, written back
    std::vector<std::string> notes;
  };
  // In "circle:space", space moves from Cross to circle, so Cross's alternate x becomes its
  // primary. A line that leaves Cross or Up with no input resets that whole device to its defaults
  // and notes it.
  const Case cases[] = {
      {kKeyboard, "", "", {}},
      {kKeyboard, "  \t ", "", {}},
      {kKeyboard, "circle:space", "cross:x circle:space", {}},
      {kKeyboard,
       "cross:none",
       "",
       {"keyboard: Cross has no key: Keyboard is back to its defaults"}},
      {kPad1,
       "lstick_up:south sticks:swap invert:ly,ry l1l2:swap",
       "sticks:swap invert:ly,ry l1l2:swap",
       {"pad1: lstick_up is not a button of a controller"}},
      {kKeyboard,
       "cross:space circle:space",
       "cross:space",
       {"keyboard: circle: space is Cross's already"}},
      {kKeyboard, "cross:space,x,c", "", {"keyboard: cross: two inputs at most, c left out"}},
      {kKeyboard, "Cross:space", "", {"keyboard: Cross is not a button of the keyboard"}},
      {kKeyboard, "cross:foo", "", {"keyboard: cross: \"foo\" is not a key the game can use"}},
      {kKeyboard, "hello", "", {"keyboard: \"hello\" is not button:input"}},
      {kKeyboard, "sticks:swap", "", {"keyboard: sticks is not a button of the keyboard"}},
      {kKeyboard, "lstick_up:i", "lstick_up:i", {}},
      {2, "sticks:maybe", "", {"pad2: sticks:maybe is not sticks:swap"}},
      {3, "r1r2:on", "", {"pad3: r1r2:on is not r1r2:swap"}},
      {kPad1, "invert:lx,up,,none", "invert:lx", {"pad1: invert:up is not lx, ly, rx or ry"}},
      {kPad1,
       "sticks:swap invert:rx l1l2:swap r1r2:swap sticks:normal invert:none l1l2:normal",
       "r1r2:swap",
       {}},
      {kPad1, "square:south cross:west", "cross:west square:south", {}},
      {4, "circle:a", "", {"pad4: circle: \"a\" is not a controller's button"}},
      {kPad1,
       "circle:dpad_up",
       "",
       {"pad1: Up has no button: Controller 1 is back to its defaults"}},
      {kKeyboard, "cross:x,x", "cross:x", {}},
      {kKeyboard,
       "circle:c circle:z",
       "",
       {"keyboard: circle is named twice: the first one counts"}},
      // A token that took nothing does not count as naming its target.
      {kKeyboard,
       "circle:foo circle:z",
       "circle:z square:none",
       {"keyboard: circle: \"foo\" is not a key the game can use"}},
      {kKeyboard, "circle:- square:", "circle:none square:none", {}},
      {kKeyboard, "circle:none,-,", "circle:none", {}},
      {kKeyboard, "triangle:backspace,s", "triangle:backspace,s", {}},
      {kKeyboard, "a:b:c", "", {"keyboard: a is not a button of the keyboard"}},
      {kKeyboard, "circle:q:r", "", {"keyboard: circle: \"q:r\" is not a key the game can use"}},
      // Tokens are separated by any Unicode white space, never by bytes that are not UTF-8.
      {kKeyboard,
       "circle:z\u3000square:c\u00a0l1:f1\u2029r1:f2",
       "circle:z square:c l1:f1 r1:f2",
       {}},
      {kKeyboard,
       "circle:z\xe3\x80square:c",
       "",
       {"keyboard: circle: \"z\xe3\x80square:c\" is not a key the game can use"}},
  };
  // Only the case's own device gets a line; the others read as empty and so stay at their
  // defaults. Whatever the notes say, the resulting layout must still keep every rule.
  for (const Case& c : cases) {
    std::string_view lines[kDeviceCount] = {};
    lines[c.device] = c.line;
    ReadLayouts read = read_lines(lines);
    EXPECT_EQ(write_line(c.device, read.layouts[c.device]), c.written) << c.line;
    EXPECT_EQ(read.notes, c.notes) << c.line;
    EXPECT_EQ(broken_rule(c.device, read.layouts[c.device]), std::nullopt) << c.line;
  }
}

// Naming circle replaces its whole pair, default alternate included. Taking space from Cross
// promotes x to Cross's primary.
TEST(BindingLines, ExplicitBindingsWinOverDefaultsAndTheAlternateMovesUp) {
  Layout layout = read_line(kKeyboard, "circle:space", nullptr);
  EXPECT_EQ(layout.inputs[target("circle")], (Layout::Pair{vk("space"), 0}));
  EXPECT_EQ(layout.inputs[target("cross")], (Layout::Pair{vk("x"), 0}));
  for (const Layout::Pair& pair : layout.inputs) {
    EXPECT_NE(pair[0], vk("c"));  // c is left unbound
    EXPECT_NE(pair[1], vk("c"));
  }
}

// Notes come in two passes: every line's reading notes first, then the menu-check resets in device
// order. Here pad1's parse note comes before keyboard's and pad4's resets.
TEST(BindingLines, NotesOfAllLinesComeBeforeTheMenuChecks) {
  std::string_view lines[kDeviceCount] = {"cross:none", "x", "", "", "up:none"};
  ReadLayouts read = read_lines(lines);
  EXPECT_EQ(read.notes, (std::vector<std::string>{
                            "pad1: \"x\" is not button:input",
                            "keyboard: Cross has no key: Keyboard is back to its defaults",
                            "pad4: Up has no button: Controller 4 is back to its defaults",
                        }));
}

// 27 is not in the key table, so it writes as "?". Stick swapping on the keyboard is dropped from
// the line.
TEST(BindingLines, WritingNamesUnknownNumbersWithAQuestionMark) {
  Layout layout = default_layout(kKeyboard);
  layout.inputs[target("circle")] = {27, 0};
  EXPECT_EQ(write_line(kKeyboard, layout), "circle:?");
  layout.swap_sticks = true;  // options are not written for the keyboard
  EXPECT_EQ(write_line(kKeyboard, layout), "circle:?");
}

// A random layout that keeps every rule: random moves away from the defaults (or from nothing),
// then random options on a controller.
Layout random_layout(int device, std::mt19937& rng) {
  // Modulo is slightly biased, which is enough for picking cases.
  auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::vector<std::uint8_t> all = inputs_of(device);
  // A controller moves only the first kButtonCount targets, since targets like lstick_up are not
  // controller buttons.
  const int bindable = is_controller(device) ? kButtonCount : kTargetCount;
  for (;;) {
    // One layout in four starts from nothing instead of the defaults, and one in four makes 200
    // moves, which stirs it thoroughly.
    Layout layout = below(4) == 0 ? Layout{} : default_layout(device);
    int moves = below(4) == 0 ? 200 : below(10);
    for (int m = 0; m < moves; ++m) {
      int t = below(bindable);
      int slot = below(2);
      // One move in five clears the slot instead of binding an input.
      std::uint8_t input = below(5) == 0 ? 0 : all[below(static_cast<int>(all.size()))];
      // Freeing the input from every pair first keeps each input held at most once. Swapping keeps
      // an alternate from sitting behind an empty primary, the shape the writer and reader expect.
      for (Layout::Pair& pair : layout.inputs) {
        for (std::uint8_t& held : pair) {
          if (held == input) held = 0;
        }
        if (pair[0] == 0) std::swap(pair[0], pair[1]);
      }
      Layout::Pair& pair = layout.inputs[t];
      // An empty primary is always filled first; otherwise either slot may be overwritten, and the
      // swap repeats the invariant for this pair.
      pair[pair[0] == 0 ? 0 : slot] = input;
      if (pair[0] == 0) std::swap(pair[0], pair[1]);
    }
    if (is_controller(device)) {
      layout.swap_sticks = below(2) == 1;
      // invert takes 16 values, four flags that match the four axes a line can name.
      // swap_shoulders takes four values, the two flags l1l2 and r1r2.
      layout.invert = static_cast<std::uint8_t>(below(16));
      layout.swap_shoulders = static_cast<std::uint8_t>(below(4));
    }
    // Layouts with a menu gap are drawn again, since reading would reset them and they could never
    // round-trip.
    if (!menu_gap(device, layout)) return layout;
  }
}

TEST(BindingLines, EveryLayoutThatKeepsTheRulesSurvivesWritingAndReadingBack) {
  // A fixed seed makes any failing line reproducible.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 6000; ++round) {
    // Rounds cycle through all devices in turn.
    int device = round % kDeviceCount;
    Layout layout = random_layout(device, rng);
    ASSERT_EQ(broken_rule(device, layout), std::nullopt);
    std::string line = write_line(device, layout);
    std::vector<std::string> notes;
    Layout back = read_line(device, line, &notes);
    ASSERT_EQ(back, layout) << device << ": " << line;
    ASSERT_TRUE(notes.empty()) << line << ": " << notes.front();
    // The writer writes nothing exactly when the layout is the defaults, so an empty line is never
    // ambiguous.
    ASSERT_EQ(line.empty(), layout == default_layout(device)) << line;
  }
}

// Fragments that make lines close enough to real ones to reach every rule, plus noise.
std::string random_line(std::mt19937& rng) {
  // Built once: separators, option words, Unicode spaces, incomplete and invalid UTF-8 bytes, and
  // every target id, key name and pad input name. Lines made from these often come close enough to
  // reach each rule.
  static const std::vector<std::string> words = [] {
    std::vector<std::string> w = {":",    ",",      " ",      "\t",     "-",        "none",
                                  "swap", "normal", "sticks", "invert", "l1l2",     "r1r2",
                                  "lx",   "ry",     "\u3000", "\xc2",   "\xe2\x80", "\n",
                                  "?",    "Cross",  "0",      "\xff"};
    for (const Target& t : targets())
      w.emplace_back(t.id);
    for (const Key& k : keys())
      w.emplace_back(k.name);
    for (const PadInput& p : pad_inputs())
      w.emplace_back(p.name);
    return w;
  }();
  auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  std::string line;
  std::size_t count = below(40);
  for (std::size_t i = 0; i < count; ++i) {
    // One piece in ten is a single random byte, as noise.
    if (below(10) == 0) {
      line += static_cast<char>(rng());
    } else {
      line += words[below(words.size())];
    }
  }
  return line;
}

TEST(BindingLines, AnyTextReadsAsALayoutThatKeepsEveryRule) {
  std::mt19937 rng(77);
  for (int round = 0; round < 20000; ++round) {
    int device = round % kDeviceCount;
    std::string line = random_line(rng);
    Layout layout = read_line(device, line, nullptr);
    // read_line alone may leave a menu gap, which the menu check repairs. After it, the layout
    // must keep every rule and read back unchanged from its own line.
    apply_menu_check(device, layout, nullptr);
    ASSERT_EQ(broken_rule(device, layout), std::nullopt) << device << ": " << line;
    ASSERT_EQ(read_line(device, write_line(device, layout), nullptr), layout) << line;
  }
}

}  // namespace
}  // namespace vkt::settings
