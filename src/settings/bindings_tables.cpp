// The constant tables of the controls bindings, shared with the game, and lookups into them.
#include "settings/bindings.hpp"

#include <algorithm>

namespace vkt::settings {

namespace {

// Position is the device number: index 0 is kKeyboard, and 1 to 4 are the controllers. The
// keyboard and pad1 share player 1.
constexpr Device kDevices[] = {
    {"keyboard", "VKT_KEYBOARD", "Keyboard", 1}, {"pad1", "VKT_PAD1", "Controller 1", 1},
    {"pad2", "VKT_PAD2", "Controller 2", 2},     {"pad3", "VKT_PAD3", "Controller 3", 3},
    {"pad4", "VKT_PAD4", "Controller 4", 4},
};

// The order matters: the first kButtonCount entries are the pad buttons that kDefaults lines up
// with by index, and the last eight are stick directions given by axis and sign. Cross, triangle,
// r1, start and the four d-pad directions have menu set and must keep a main input.
constexpr Target kTargets[] = {
    {"cross", "Cross", "Pedal (twice: sprint), confirm", 0x4000, 0, 0, true},
    {"circle", "Circle", "Kick", 0x2000, 0, 0, false},
    {"square", "Square", "Punch", 0x8000, 0, 0, false},
    {"triangle", "Triangle", "Brake (in the air: tweak), back", 0x1000, 0, 0, true},
    {"l1", "L1", "Tricks (with R1: Superman)", 0x0400, 0, 0, false},
    {"r1", "R1", "Tricks (with L1: Superman), settings tabs", 0x0800, 0, 0, true},
    {"l2", "L2", "Tricks", 0x0100, 0, 0, false},
    {"r2", "R2", "Tricks, bunny hop", 0x0200, 0, 0, false},
    {"l3", "L3", "Powerslide", 0x0002, 0, 0, false},
    {"r3", "R3", "Sprint", 0x0004, 0, 0, false},
    {"start", "START", "Pause, start the race", 0x0008, 0, 0, true},
    {"select", "SELECT", "With up or down: camera, twice: bail out", 0x0001, 0, 0, false},
    {"up", "Up", "Lean, menus", 0x0010, 0, 0, true},
    {"down", "Down", "Lean, menus", 0x0040, 0, 0, true},
    {"left", "Left", "Steer, menus", 0x0080, 0, 0, true},
    {"right", "Right", "Steer, menus", 0x0020, 0, 0, true},
    {"lstick_up", "Left Stick Up", "Lean", 0, 2, -1, false},
    {"lstick_down", "Left Stick Down", "Lean", 0, 2, 1, false},
    {"lstick_left", "Left Stick Left", "Steer", 0, 1, -1, false},
    {"lstick_right", "Left Stick Right", "Steer", 0, 1, 1, false},
    {"rstick_up", "Right Stick Up", "", 0, 4, -1, false},
    {"rstick_down", "Right Stick Down", "", 0, 4, 1, false},
    {"rstick_left", "Right Stick Left", "", 0, 3, -1, false},
    {"rstick_right", "Right Stick Right", "", 0, 3, 1, false},
};

// The span's extent requires exactly kKeyCount entries. key_by_vk and key_by_name do a linear
// search and return the first entry that matches.
constexpr Key kKeys[] = {
    {"a", "A", "KeyA", 4, 65},
    {"b", "B", "KeyB", 5, 66},
    {"c", "C", "KeyC", 6, 67},
    {"d", "D", "KeyD", 7, 68},
    {"e", "E", "KeyE", 8, 69},
    {"f", "F", "KeyF", 9, 70},
    {"g", "G", "KeyG", 10, 71},
    {"h", "H", "KeyH", 11, 72},
    {"i", "I", "KeyI", 12, 73},
    {"j", "J", "KeyJ", 13, 74},
    {"k", "K", "KeyK", 14, 75},
    {"l", "L", "KeyL", 15, 76},
    {"m", "M", "KeyM", 16, 77},
    {"n", "N", "KeyN", 17, 78},
    {"o", "O", "KeyO", 18, 79},
    {"p", "P", "KeyP", 19, 80},
    {"q", "Q", "KeyQ", 20, 81},
    {"r", "R", "KeyR", 21, 82},
    {"s", "S", "KeyS", 22, 83},
    {"t", "T", "KeyT", 23, 84},
    {"u", "U", "KeyU", 24, 85},
    {"v", "V", "KeyV", 25, 86},
    {"w", "W", "KeyW", 26, 87},
    {"x", "X", "KeyX", 27, 88},
    {"y", "Y", "KeyY", 28, 89},
    {"z", "Z", "KeyZ", 29, 90},
    {"1", "1", "Digit1", 30, 49},
    {"2", "2", "Digit2", 31, 50},
    {"3", "3", "Digit3", 32, 51},
    {"4", "4", "Digit4", 33, 52},
    {"5", "5", "Digit5", 34, 53},
    {"6", "6", "Digit6", 35, 54},
    {"7", "7", "Digit7", 36, 55},
    {"8", "8", "Digit8", 37, 56},
    {"9", "9", "Digit9", 38, 57},
    {"0", "0", "Digit0", 39, 48},
    {"enter", "Enter", "Enter", 40, 13},
    {"backspace", "Backspace", "Backspace", 42, 8},
    {"tab", "Tab", "Tab", 43, 9},
    {"space", "Space", "Space", 44, 32},
    {"minus", "Minus", "Minus", 45, 189},
    {"equals", "Equals", "Equal", 46, 187},
    {"lbracket", "Left Bracket", "BracketLeft", 47, 219},
    {"rbracket", "Right Bracket", "BracketRight", 48, 221},
    {"backslash", "Backslash", "Backslash", 49, 220},
    {"semicolon", "Semicolon", "Semicolon", 51, 186},
    {"quote", "Quote", "Quote", 52, 222},
    {"backquote", "Backquote", "Backquote", 53, 192},
    {"comma", "Comma", "Comma", 54, 188},
    {"period", "Period", "Period", 55, 190},
    {"slash", "Slash", "Slash", 56, 191},
    {"intlbackslash", "Key Beside Shift", "IntlBackslash", 100, 226},
    {"f1", "F1", "F1", 58, 112},
    {"f2", "F2", "F2", 59, 113},
    {"f3", "F3", "F3", 60, 114},
    {"f4", "F4", "F4", 61, 115},
    {"f5", "F5", "F5", 62, 116},
    {"f6", "F6", "F6", 63, 117},
    {"f7", "F7", "F7", 64, 118},
    {"f8", "F8", "F8", 65, 119},
    {"f9", "F9", "F9", 66, 120},
    {"f10", "F10", "F10", 67, 121},
    {"f11", "F11", "F11", 68, 122},
    {"f12", "F12", "F12", 69, 123},
    {"insert", "Insert", "Insert", 73, 45},
    {"home", "Home", "Home", 74, 36},
    {"pageup", "Page Up", "PageUp", 75, 33},
    {"delete", "Delete", "Delete", 76, 46},
    {"end", "End", "End", 77, 35},
    {"pagedown", "Page Down", "PageDown", 78, 34},
    {"right", "Right", "ArrowRight", 79, 39},
    {"left", "Left", "ArrowLeft", 80, 37},
    {"down", "Down", "ArrowDown", 81, 40},
    {"up", "Up", "ArrowUp", 82, 38},
    {"kp_divide", "Num Divide", "NumpadDivide", 84, 111},
    {"kp_multiply", "Num Multiply", "NumpadMultiply", 85, 106},
    {"kp_minus", "Num Minus", "NumpadSubtract", 86, 109},
    {"kp_plus", "Num Plus", "NumpadAdd", 87, 107},
    {"kp1", "Num 1", "Numpad1", 89, 97},
    {"kp2", "Num 2", "Numpad2", 90, 98},
    {"kp3", "Num 3", "Numpad3", 91, 99},
    {"kp4", "Num 4", "Numpad4", 92, 100},
    {"kp5", "Num 5", "Numpad5", 93, 101},
    {"kp6", "Num 6", "Numpad6", 94, 102},
    {"kp7", "Num 7", "Numpad7", 95, 103},
    {"kp8", "Num 8", "Numpad8", 96, 104},
    {"kp9", "Num 9", "Numpad9", 97, 105},
    {"kp0", "Num 0", "Numpad0", 98, 96},
    {"kp_period", "Num Period", "NumpadDecimal", 99, 110},
    {"lshift", "Left Shift", "ShiftLeft", 225, 160},
    {"rshift", "Right Shift", "ShiftRight", 229, 161},
};

// Each id is the entry's position plus one, which pad_input_by_id relies on for direct indexing.
// labels follow ButtonStyle order. The two triggers have sdl -1 and set trigger instead.
constexpr PadInput kPadInputs[] = {
    {"south", {"A", "Cross", "B"}, 1, 0, Trigger::none, 0},
    {"east", {"B", "Circle", "A"}, 2, 1, Trigger::none, 1},
    {"west", {"X", "Square", "Y"}, 3, 2, Trigger::none, 2},
    {"north", {"Y", "Triangle", "X"}, 4, 3, Trigger::none, 3},
    {"back", {"View", "Share", "Minus"}, 5, 4, Trigger::none, 8},
    {"start", {"Menu", "Options", "Plus"}, 6, 6, Trigger::none, 9},
    {"ls", {"Left Stick", "L3", "Left Stick"}, 7, 7, Trigger::none, 10},
    {"rs", {"Right Stick", "R3", "Right Stick"}, 8, 8, Trigger::none, 11},
    {"lb", {"LB", "L1", "L"}, 9, 9, Trigger::none, 4},
    {"rb", {"RB", "R1", "R"}, 10, 10, Trigger::none, 5},
    {"dpad_up", {"D-pad Up", "D-pad Up", "D-pad Up"}, 11, 11, Trigger::none, 12},
    {"dpad_down", {"D-pad Down", "D-pad Down", "D-pad Down"}, 12, 12, Trigger::none, 13},
    {"dpad_left", {"D-pad Left", "D-pad Left", "D-pad Left"}, 13, 13, Trigger::none, 14},
    {"dpad_right", {"D-pad Right", "D-pad Right", "D-pad Right"}, 14, 14, Trigger::none, 15},
    {"misc", {"Share", "Mic", "Capture"}, 15, 15, Trigger::none, -1},
    {"paddle_r1", {"P1", "Right Paddle", "Right Paddle"}, 16, 16, Trigger::none, -1},
    {"paddle_l1", {"P3", "Left Paddle", "Left Paddle"}, 17, 17, Trigger::none, -1},
    {"paddle_r2", {"P2", "Right Paddle 2", "Right Paddle 2"}, 18, 18, Trigger::none, -1},
    {"paddle_l2", {"P4", "Left Paddle 2", "Left Paddle 2"}, 19, 19, Trigger::none, -1},
    {"touchpad", {"Touchpad", "Touchpad", "Touchpad"}, 20, 20, Trigger::none, 17},
    {"lt", {"LT", "L2", "ZL"}, 21, -1, Trigger::left, 6},
    {"rt", {"RT", "R2", "ZR"}, 22, -1, Trigger::right, 7},
};

// Each bit is a single power of two inside 0x0F, the mask that broken_rule and the invert edit
// accept.
constexpr StickAxis kStickAxes[] = {{"lx", 1}, {"ly", 2}, {"rx", 4}, {"ry", 8}};

// The input ids match entries of kPadInputs: 9 and 21 are lb and lt, 10 and 22 are rb and rt.
constexpr ShoulderSwap kShoulderSwaps[] = {{"l1l2", 1, {9, 21}}, {"r1r2", 2, {10, 22}}};

// Default bindings by name, in target order: keyboard main and alternate, controller main.
struct DefaultBinding {
  // An empty keyboard name means no alternate: no key has an empty name, so vk_of gives 0 for that
  // slot.
  std::string_view keyboard[2];
  std::string_view controller;
};

// Only the first kButtonCount targets have defaults. The stick directions stay {0, 0} on every
// device.
constexpr DefaultBinding kDefaults[kButtonCount] = {
    {{"space", "x"}, "south"},   {{"c", ""}, "east"},
    {{"z", ""}, "west"},         {{"s", "backspace"}, "north"},
    {{"a", ""}, "lb"},           {{"d", ""}, "rb"},
    {{"q", ""}, "lt"},           {{"e", ""}, "rt"},
    {{"f", ""}, "ls"},           {{"w", ""}, "rs"},
    {{"enter", ""}, "start"},    {{"tab", ""}, "back"},
    {{"up", ""}, "dpad_up"},     {{"down", ""}, "dpad_down"},
    {{"left", ""}, "dpad_left"}, {{"right", ""}, "dpad_right"},
};

// An unknown name gives 0, the value for an empty slot.
std::uint8_t vk_of(std::string_view name) {
  const Key* key = key_by_name(name);
  return key == nullptr ? 0 : key->vk;
}

// Controller defaults set only the main slot. pad_input_by_name is dereferenced without a check,
// so every controller name here must be in kPadInputs.
Layout build_default(bool controller) {
  Layout layout;
  for (int t = 0; t < kButtonCount; ++t) {
    if (controller) {
      layout.inputs[t] = {pad_input_by_name(kDefaults[t].controller)->id, 0};
    } else {
      layout.inputs[t] = {vk_of(kDefaults[t].keyboard[0]), vk_of(kDefaults[t].keyboard[1])};
    }
  }
  return layout;
}

}  // namespace

std::span<const Device, kDeviceCount> devices() noexcept {
  return kDevices;
}
std::span<const Target, kTargetCount> targets() noexcept {
  return kTargets;
}
std::span<const Key, kKeyCount> keys() noexcept {
  return kKeys;
}
std::span<const PadInput, kPadInputCount> pad_inputs() noexcept {
  return kPadInputs;
}
std::span<const StickAxis, 4> stick_axes() noexcept {
  return kStickAxes;
}
std::span<const ShoulderSwap, 2> shoulder_swaps() noexcept {
  return kShoulderSwaps;
}

const Key* key_by_vk(int vk) noexcept {
  // Rejecting non-positive numbers first keeps 0, an empty slot, from ever matching.
  if (vk <= 0) return nullptr;
  auto it = std::ranges::find(kKeys, vk, &Key::vk);
  return it == std::end(kKeys) ? nullptr : &*it;
}

const Key* key_by_name(std::string_view name) noexcept {
  auto it = std::ranges::find(kKeys, name, &Key::name);
  return it == std::end(kKeys) ? nullptr : &*it;
}

const PadInput* pad_input_by_id(int id) noexcept {
  // Numbers outside 1 to kPadInputCount, 0 included, name no input.
  if (id < 1 || id > kPadInputCount) return nullptr;
  return &kPadInputs[id - 1];  // ids are the table positions counted from 1
}

const PadInput* pad_input_by_name(std::string_view name) noexcept {
  auto it = std::ranges::find(kPadInputs, name, &PadInput::name);
  return it == std::end(kPadInputs) ? nullptr : &*it;
}

ButtonStyle button_style(std::int64_t kind) noexcept {
  // Only 1 and 3 pick another style; any other value, negative ones included, falls back to the
  // first style.
  if (kind == 1) return ButtonStyle::playstation;
  if (kind == 3) return ButtonStyle::nintendo;
  return ButtonStyle::xbox;
}

const Layout& default_layout(int device) {
  // Each layout is built once, on the first call; the language makes the initialization of
  // function-local statics thread-safe. Any device number other than kKeyboard gets the controller
  // layout.
  static const Layout keyboard = build_default(false);
  static const Layout controller = build_default(true);
  return is_controller(device) ? controller : keyboard;
}

}  // namespace vkt::settings
