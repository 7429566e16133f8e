// The controls commands through the real stdio host, on real settings files.
#include <gtest/gtest.h>

#include "settings/bindings.hpp"
#include "settings/ini.hpp"
#include "support/stdio_client.hpp"
#include "support/temp_dir.hpp"

namespace vkt::test {
namespace {

// Indexed by the device number used in requests and in the layouts array: 0 is the keyboard and 1
// to 4 are the controllers. Each text is that device's key in vkt.ini.
constexpr std::string_view kDeviceKeys[] = {"keyboard", "pad1", "pad2", "pad3", "pad4"};

// Arguments for controls_edit. kind picks the label family used in the answer's message, as the LT
// cases below show: 0 gives LT, 1 gives L2 and 3 gives ZL.
json edit_args(int device, json edit, int kind = 0) {
  return {{"device", device}, {"edit", std::move(edit)}, {"kind", kind}};
}

// One edit in object form with all five members present. The array form in a later test takes the
// same values in this order.
json change(std::string_view name, int target = 0, int slot = 0, int input = 0, bool on = false) {
  return {{"edit", name}, {"target", target}, {"slot", slot}, {"input", input}, {"on", on}};
}

// The change with one member replaced.
json with(json edit, const std::string& member, json value) {
  edit[member] = std::move(value);
  return edit;
}

// The value that answered, failing the test when the call failed.
json value_of(const json& line) {
  EXPECT_EQ(line["ok"], true) << dump(line);
  return line.value("value", json());
}

TEST(ControlsSchema, HoldsTheTablesThePageDrawsWith) {
  TempDir game;
  StdioHost host({.game_dir = game.path()});
  json schema = value_of(host.request("controls_schema"));
  std::vector<std::string> members;
  for (const auto& [name, value] : schema.items())
    members.push_back(name);
  // The expected order is not alphabetical, so this checks the order in which the host wrote the
  // members.
  EXPECT_EQ(members,
            (std::vector<std::string>{"targets", "buttons", "keys", "pads", "devices", "swaps"}));
  // Every row of the binding tables, in their order.
  EXPECT_EQ(schema["targets"].size(), settings::targets().size());
  EXPECT_EQ(schema["keys"].size(), settings::keys().size());
  EXPECT_EQ(schema["pads"].size(), settings::pad_inputs().size());
  EXPECT_EQ(dump(schema["targets"][0]),
            R"({"label":"Cross","race":"Pedal (twice: sprint), confirm"})");
  EXPECT_EQ(dump(schema["targets"].back()), R"({"label":"Right Stick Right","race":""})");
  EXPECT_EQ(dump(schema["buttons"]), "16");
  EXPECT_EQ(dump(schema["keys"][0]), R"({"vk":65,"label":"A","code":"KeyA"})");
  EXPECT_EQ(dump(schema["keys"].back()), R"({"vk":161,"label":"Right Shift","code":"ShiftRight"})");
  // Pad rows carry an id one above their index: row 20 is id 21 and row 14 is id 15. Of the three
  // labels, the LT edit cases show kind 0 picking the first, 1 the second and 3 the third.
  EXPECT_EQ(dump(schema["pads"][20]), R"({"id":21,"labels":["LT","L2","ZL"],"web":6})");
  EXPECT_EQ(dump(schema["pads"][14]), R"({"id":15,"labels":["Share","Mic","Capture"],"web":-1})");
  EXPECT_EQ(dump(schema["devices"]),
            R"([{"label":"Keyboard"},{"label":"Controller 1"},{"label":"Controller 2"},)"
            R"({"label":"Controller 3"},{"label":"Controller 4"}])");
  // Each swap bit names the two pad ids it exchanges: bit 1 for 9 and 21, bit 2 for 10 and 22.
  // These are the swap_shoulders bits set by l1l2:swap and r1r2:swap.
  EXPECT_EQ(dump(schema["swaps"]), R"([{"bit":1,"inputs":[9,21]},{"bit":2,"inputs":[10,22]}])");
  // A second call answers the same schema.
  EXPECT_EQ(value_of(host.request("controls_schema")), schema);
  EXPECT_EQ(host.close_and_wait(), 0);
}

TEST(ControlsState, ReadsTheFileAfreshAtEveryCallAndIgnoresTheEnvironment) {
  TempDir game;
  // VKT_PAD1 asks for swapped sticks, yet layout 1 below reports swap_sticks false, so the
  // environment has no effect on this command.
  StdioHost host({.game_dir = game.path(), .env = {{"VKT_PAD1", "sticks:swap"}}});
  json state = value_of(host.request("controls_state"));
  ASSERT_EQ(state["layouts"].size(), std::size(kDeviceKeys));  // one per device
  // With no vkt.ini, the keyboard's first row, Cross, holds Space (32) and X (88) as main and
  // alternate.
  EXPECT_EQ(dump(state["layouts"][0]["inputs"][0]), "[32,88]");
  // Controller 1's defaults: one [main, alternate] pair per target, 24 rows, with the last eight
  // stick rows empty.
  EXPECT_EQ(dump(state["layouts"][1]),
            R"({"inputs":[[1,0],[2,0],[3,0],[4,0],[9,0],[10,0],[21,0],[22,0],[7,0],[8,0],)"
            R"([6,0],[5,0],[11,0],[12,0],[13,0],[14,0],[0,0],[0,0],[0,0],[0,0],[0,0],[0,0],)"
            R"([0,0],[0,0]],"swap_sticks":false,"invert":0,"swap_shoulders":0})");

  // The game's menu rewrites the file between two calls.
  write_file(game / "vkt.ini", "pad1 = invert:lx,ry circle:west\n");
  // circle:west gives Circle input 3, which Square held by default, so Square's row is left empty.
  // invert lx,ry reads as 9, the bits 1 and 8.
  state = value_of(host.request("controls_state"));
  EXPECT_EQ(dump(state["layouts"][1]["inputs"][1]), "[3,0]");
  EXPECT_EQ(dump(state["layouts"][1]["inputs"][2]), "[0,0]");
  EXPECT_EQ(state["layouts"][1]["invert"], 9);
  // The whole line is replaced, so Circle returns to its default 2 and invert to 0, while
  // r1r2:swap sets shoulder bit 2.
  write_file(game / "vkt.ini", "pad1 = r1r2:swap\n");
  state = value_of(host.request("controls_state"));
  EXPECT_EQ(dump(state["layouts"][1]["inputs"][1]), "[2,0]");
  EXPECT_EQ(state["layouts"][1]["invert"], 0);
  EXPECT_EQ(state["layouts"][1]["swap_shoulders"], 2);
  EXPECT_EQ(host.close_and_wait(), 0);
}

// One row of the edit table: the device line written before the request, the edit and label kind
// sent, and the expected outcome, message and saved value. An empty line means the device's
// defaults, an empty message means none is expected, and an empty saved text for a changed outcome
// means the line is saved with no value.
struct EditCase {
  std::string_view title;
  std::string_view line;  // the device's line before the change
  int device;
  json edit;
  int kind;
  std::string_view outcome;
  std::string_view message;
  std::string_view saved;  // the device's line after a change
};

TEST(ControlsEdit, AppliesOneChangeUnderTheBindingRules) {
  // Windows virtual-key codes for Space, C, X, Z, Enter and I, the numbers the keyboard rows hold.
  const int sp = 32, c = 67, x = 88, z = 90, enter = 13, i = 73;
  // Read these against the keyboard defaults the rows reveal: Cross holds Space and X, Circle C,
  // Square Z, and START Enter alone. Moving Space into Circle's main, which C holds, trades the
  // two, so Cross gets C and keeps X. A key held nowhere, such as I, replaces a held alternate.
  // Targets from 16 on are stick directions: refused on controllers but allowed on the keyboard.
  const EditCase cases[] = {
      {"Space to Circle swaps with Cross", "", 0, change("assign", 1, 0, sp), 0, "changed",
       "Swapped Circle and Cross", "cross:c,x circle:space"},
      {"C to Select's alternate moves it", "", 0, change("assign", 11, 1, c), 0, "changed",
       "C moved from Circle to SELECT", "circle:none select:tab,c"},
      {"x to Cross's main trades its slots", "", 0, change("assign", 0, 0, x), 0, "changed", "",
       "cross:x,space"},
      {"x to Cross's alternate is already there", "", 0, change("assign", 0, 1, x), 0, "unchanged",
       "", ""},
      {"the main never moves into an empty alternate", "cross:space", 0, change("assign", 0, 1, sp),
       0, "unchanged", "", ""},
      {"an empty target fills its main first", "circle:none", 0, change("assign", 1, 1, z), 0,
       "changed", "Z moved from Square to Circle", "circle:z square:none"},
      {"taking Cross's main moves its alternate up", "circle:none", 0, change("assign", 1, 0, sp),
       0, "changed", "Space moved from Cross to Circle", "cross:x circle:space"},
      {"a new key into a held alternate replaces it", "", 0, change("assign", 3, 1, i), 0,
       "changed", "", "triangle:s,i"},
      {"clearing Cross's main moves x up", "", 0, change("clear", 0, 0), 0, "changed", "",
       "cross:x"},
      {"clearing Cross's last key", "cross:x", 0, change("clear", 0, 0), 0, "refused",
       "Cross needs a key", ""},
      {"clearing an empty slot", "", 0, change("clear", 1, 1), 0, "unchanged", "", ""},
      {"clearing beyond the targets", "", 0, change("clear", 24, 0), 0, "unchanged", "", ""},
      {"moving START's only key away", "", 0, change("assign", 1, 1, enter), 0, "refused",
       "START needs a key", ""},
      {"input 0 on the keyboard", "", 0, change("assign", 1, 0, 0), 0, "refused",
       "That key can't be used", ""},
      {"Escape on the keyboard", "", 0, change("assign", 1, 0, 27), 0, "refused",
       "That key can't be used", ""},
      {"a number past the controller inputs", "", 1, change("assign", 1, 0, 23), 0, "refused",
       "That button can't be used", ""},
      {"a stick direction on a controller", "", 1, change("assign", 16, 0, 1), 0, "refused",
       "Left Stick Up can't be set on the controller 1", ""},
      {"a stick direction on the keyboard", "", 0, change("assign", 16, 0, i), 0, "changed", "",
       "lstick_up:i"},
      {"a target past the last", "", 0, change("assign", 24, 0, i), 0, "refused",
       "? can't be set on the keyboard", ""},
      {"a third slot", "", 2, change("assign", 0, 2, 1), 0, "refused",
       "Cross can't be set on the controller 2", ""},
      {"LT's Xbox label", "", 1, change("assign", 11, 1, 21), 0, "changed",
       "LT moved from L2 to SELECT", "l2:none select:back,lt"},
      {"LT's PlayStation label", "", 3, change("assign", 11, 1, 21), 1, "changed",
       "L2 moved from L2 to SELECT", "l2:none select:back,lt"},
      {"LT's Nintendo label", "", 4, change("assign", 11, 1, 21), 3, "changed",
       "ZL moved from L2 to SELECT", "l2:none select:back,lt"},
      {"reset at the defaults", "", 1, change("reset"), 0, "unchanged", "", ""},
      {"reset", "cross:east circle:south invert:lx", 1, change("reset"), 0, "changed", "", ""},
      {"swap the sticks", "", 1, change("swap", 0, 0, 0, true), 0, "changed", "", "sticks:swap"},
      {"swap the sticks back", "sticks:swap", 1, change("swap", 0, 0, 0, false), 0, "changed", "",
       ""},
      {"swap to what it is", "", 1, change("swap", 0, 0, 0, false), 0, "unchanged", "", ""},
      {"swap on the keyboard", "", 0, change("swap", 0, 0, 0, true), 0, "unchanged", "", ""},
      {"invert ly", "invert:rx", 1, change("invert", 0, 0, 2, true), 0, "changed", "",
       "invert:ly,rx"},
      {"invert two bits at once", "", 1, change("invert", 0, 0, 3, true), 0, "unchanged", "", ""},
      {"invert on the keyboard", "", 0, change("invert", 0, 0, 1, true), 0, "unchanged", "", ""},
      {"shoulders r1r2 off", "l1l2:swap r1r2:swap", 2, change("shoulders", 0, 0, 2, false), 0,
       "changed", "", "l1l2:swap"},
      {"shoulders bit 4", "", 2, change("shoulders", 0, 0, 4, true), 0, "unchanged", "", ""},
  };

  TempDir game;
  StdioHost host({.game_dir = game.path()});
  // One host serves every row. The file is rewritten before each request and the host reads it
  // afresh, so no row depends on the one before.
  for (const EditCase& ec : cases) {
    SCOPED_TRACE(ec.title);
    const std::string key(kDeviceKeys[ec.device]);
    // The comment line ahead of the device line must survive each save.
    const std::string before = "; kept\n" + key + " = " + std::string(ec.line) + "\n";
    write_file(game / "vkt.ini", before);
    json answer = value_of(host.request("controls_edit", edit_args(ec.device, ec.edit, ec.kind)));
    EXPECT_EQ(answer["outcome"], ec.outcome);
    EXPECT_EQ(answer["message"], ec.message);
    std::string after = read_file(game / "vkt.ini");
    // A changed outcome saves just the device's value after the untouched first line. Unchanged
    // and refused outcomes leave the file byte for byte as written.
    if (ec.outcome == "changed") {
      EXPECT_EQ(settings::raw_value(after, key).value_or(""), ec.saved);
      EXPECT_TRUE(after.starts_with("; kept\n" + key + " =")) << after;
    } else {
      EXPECT_EQ(after, before);
    }
    // The answer's layouts are the ones the file now holds.
    EXPECT_EQ(answer["layouts"], value_of(host.request("controls_state"))["layouts"]);
  }
  EXPECT_EQ(host.close_and_wait(), 0);
}

TEST(ControlsEdit, TheEditArrayFormIsTheFiveValuesInOrder) {
  TempDir game;
  StdioHost host({.game_dir = game.path()});
  // Array order is edit, target, slot, input, on. This is Space to Circle's main on the keyboard,
  // the same swap as the first table row.
  json answer = value_of(
      host.request("controls_edit", edit_args(0, json::array({"assign", 1, 0, 32, false}))));
  EXPECT_EQ(answer["message"], "Swapped Circle and Cross");
  // A device sent as 1.0 is taken as controller 1.
  answer = value_of(
      host.request("controls_edit",
                   {{"device", 1.0}, {"edit", json::array({"swap", 0, 0, 0, true})}, {"kind", 0}}));
  EXPECT_EQ(answer["outcome"], "changed");
  EXPECT_EQ(answer["layouts"][1]["swap_sticks"], true);
  EXPECT_EQ(host.close_and_wait(), 0);
}

TEST(ControlsEdit, BadCallsFailWithAClearMessageAndChangeNothing) {
  struct Case {
    json args;
    std::string_view error;
  };
  // A full edit lacking on, to show that every member is required even for assign.
  json no_on = change("assign", 1, 0, 32);
  no_on.erase("on");
  // Each call must fail with exactly this error. The second row shows the device is checked before
  // the edit's name, and the fourth that edit names are matched case-sensitively.
  const Case cases[] = {
      {edit_args(5, change("assign", 1, 0, 32)), "no such layout: 5"},
      {edit_args(5, change("bind")), "no such layout: 5"},  // the device is checked first
      {edit_args(0, change("bind")), "not an edit: bind"},
      {edit_args(0, change("Assign")), "not an edit: Assign"},
      {edit_args(0, no_on), "command controls_edit: the edit needs the member on"},
      {edit_args(0, json::object()), "command controls_edit: the edit needs the member edit"},
      {edit_args(0, change("assign", 1, 0, 256)),
       "command controls_edit: the edit's member input must be a whole number from 0 to 255"},
      {edit_args(0, change("assign", -1, 0, 32)),
       "command controls_edit: the edit's member target must be a whole number of 0 or more"},
      {edit_args(0, with(change("assign", 1, 0, 32), "slot", "0")),
       "command controls_edit: the edit's member slot must be a whole number of 0 or more"},
      {edit_args(0, with(change("swap"), "on", 1)),
       "command controls_edit: the edit's member on must be true or false"},
      {edit_args(0, with(change("reset"), "edit", 3)),
       "command controls_edit: the edit's member edit must be a text"},
      {edit_args(0, json::array({"assign", 1, 0, 32})),
       "command controls_edit: the edit must be an object or an array of five values"},
      {{{"device", 0}, {"edit", change("reset")}}, "command controls_edit needs the argument kind"},
  };
  TempDir game;
  StdioHost host({.game_dir = game.path()});
  const std::string before = "keyboard = cross:x\n";
  write_file(game / "vkt.ini", before);
  for (const Case& c : cases) {
    json line = host.request("controls_edit", c.args);
    EXPECT_EQ(line["ok"], false) << dump(c.args);
    EXPECT_EQ(line["error"], c.error) << dump(c.args);
  }
  // No failed call may have written the file.
  EXPECT_EQ(read_file(game / "vkt.ini"), before);
  EXPECT_EQ(host.close_and_wait(), 0);
}

TEST(ControlsEdit, WithSettingsOffOnlyAChangeFails) {
  TempDir game;
  // VKT_SETTINGS set to NONE turns settings off, yet reads still give the defaults.
  StdioHost host({.game_dir = game.path(), .env = {{"VKT_SETTINGS", "NONE"}}});
  json state = value_of(host.request("controls_state"));
  EXPECT_EQ(dump(state["layouts"][0]["inputs"][0]), "[32,88]");
  // Only an edit that would change and save fails with an error. Refused and unchanged edits still
  // answer normally, and the file is never created.
  json failed = host.request("controls_edit", edit_args(0, change("assign", 1, 0, 32)));
  EXPECT_EQ(failed["ok"], false);
  EXPECT_EQ(failed["error"], "settings are off (VKT_SETTINGS)");
  json refused = value_of(host.request("controls_edit", edit_args(0, change("assign", 1, 0, 0))));
  EXPECT_EQ(refused["outcome"], "refused");
  EXPECT_EQ(refused["message"], "That key can't be used");
  json unchanged = value_of(host.request("controls_edit", edit_args(2, change("reset"))));
  EXPECT_EQ(unchanged["outcome"], "unchanged");
  EXPECT_EQ(host.close_and_wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(game / "vkt.ini"));
}

TEST(ControlsEdit, AFailedSaveFailsTheCall) {
  TempDir game;
  // The settings path lies inside a folder that doesn't exist, so the save can't succeed.
  StdioHost host({.game_dir = game.path(),
                  .env = {{"VKT_SETTINGS", (game / "missing" / "vkt.ini").string()}}});
  json failed = host.request("controls_edit", edit_args(0, change("assign", 1, 0, 32)));
  EXPECT_EQ(failed["ok"], false);
  EXPECT_TRUE(failed["error"].get<std::string>().starts_with("can't save vkt.ini: "))
      << failed["error"];
  EXPECT_EQ(host.close_and_wait(), 0);
}

TEST(ControlsEdit, SavesOnlyItsDevicesLineAndKeepsEveryOtherByte) {
  TempDir game;
  StdioHost host({.game_dir = game.path()});
  // The surrounding lines mix CRLF endings, a section header, an unknown key, an indented comment,
  // an upper-case PAD2 key and a last line with no newline. All of them must come back unchanged.
  const std::string head =
      "; the player's notes\r\n"
      "[section]\r\n"
      "keyboard = circle:z\r\n"
      "unknown_key = kept # as it is\r\n";
  const std::string tail =
      "PAD2 = sticks:swap\r\n"
      "   # indented comment\r\n"
      "scale = 3";
  write_file(game / "vkt.ini", head + "pad1 = invert:lx\r\n" + tail);
  json answer =
      value_of(host.request("controls_edit", edit_args(1, change("shoulders", 0, 0, 1, true))));
  EXPECT_EQ(answer["outcome"], "changed");
  // Shoulder bit 1 is written as l1l2:swap, appended after the existing invert:lx.
  EXPECT_EQ(read_file(game / "vkt.ini"), head + "pad1 = invert:lx l1l2:swap\r\n" + tail);

  // The game's menu changes another device's line between two edits: that change survives.
  write_file(game / "vkt.ini", head + "pad1 = invert:lx l1l2:swap\r\n" +
                                   "PAD2 = invert:ry\r\n   # indented comment\r\nscale = 3");
  // The reset writes pad1's value empty, while the PAD2 line the menu wrote stays as it is. PAD2
  // is read as controller 2, whose invert:ry gives 8.
  answer = value_of(host.request("controls_edit", edit_args(1, change("reset"))));
  EXPECT_EQ(answer["layouts"][2]["invert"], 8);
  EXPECT_EQ(read_file(game / "vkt.ini"),
            head + "pad1 =\r\nPAD2 = invert:ry\r\n   # indented comment\r\nscale = 3");
  EXPECT_EQ(host.close_and_wait(), 0);
}

}  // namespace
}  // namespace vkt::test
