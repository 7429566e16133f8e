// Controls bindings: which key or controller button stands for each button and stick direction
// of the game's pad, one layout per device, and how a layout is read from and written into its
// line of the settings file. Constant tables and pure functions: any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vkt::settings {

inline constexpr int kDeviceCount = 5;   // the keyboard, then controllers 1 to 4
inline constexpr int kTargetCount = 24;  // 16 pad buttons, then 8 stick directions
inline constexpr int kButtonCount = 16;  // the targets a controller binds, from the first
inline constexpr int kKeyCount = 91;
inline constexpr int kPadInputCount = 22;
inline constexpr int kKeyboard = 0;

struct Device {
  std::string_view key;  // its line in the settings file
  std::string_view env;
  std::string_view label;
  int player;
};

struct Target {
  std::string_view id;  // used in binding lines
  std::string_view label;
  std::string_view race;  // what it does in a race; empty for the right stick
  std::uint16_t pad_bit;  // the pad's button bit, 0 for a stick direction
  std::uint8_t axis;      // 1 left X, 2 left Y, 3 right X, 4 right Y; 0 for a button
  std::int8_t sign;       // -1 or +1 for a stick direction, 0 for a button
  bool menu;              // drives the game's menus, so it always keeps a main input
};

struct Key {
  std::string_view name;  // used in binding lines
  std::string_view label;
  std::string_view code;  // the web page's KeyboardEvent.code
  std::uint8_t usage;     // USB HID keyboard usage id
  std::uint8_t vk;        // Windows virtual-key code: the number a layout stores
};

enum class Trigger : std::uint8_t { none, left, right };

// Button styles of controller input labels, in the order of PadInput::labels.
enum class ButtonStyle : std::uint8_t { xbox, playstation, nintendo };

struct PadInput {
  std::string_view name;                   // used in binding lines
  std::array<std::string_view, 3> labels;  // Xbox, PlayStation, Nintendo
  std::uint8_t id;                         // 1 to 22: the number a layout stores
  std::int8_t sdl;                         // SDL3 gamepad button, -1 for a trigger
  Trigger trigger;
  std::int8_t standard;  // W3C Gamepad standard-mapping button index, -1 where it has none
};

struct StickAxis {
  std::string_view name;
  std::uint8_t bit;  // in Layout::invert
};

struct ShoulderSwap {
  std::string_view name;
  std::uint8_t bit;                    // in Layout::swap_shoulders
  std::array<std::uint8_t, 2> inputs;  // the ids of the shoulder button and the trigger
};

std::span<const Device, kDeviceCount> devices() noexcept;
std::span<const Target, kTargetCount> targets() noexcept;
std::span<const Key, kKeyCount> keys() noexcept;
std::span<const PadInput, kPadInputCount> pad_inputs() noexcept;
std::span<const StickAxis, 4> stick_axes() noexcept;
std::span<const ShoulderSwap, 2> shoulder_swaps() noexcept;

// Lookups by the number a layout stores and by the name a binding line uses; nullptr when none.
const Key* key_by_vk(int vk) noexcept;
const Key* key_by_name(std::string_view name) noexcept;
const PadInput* pad_input_by_id(int id) noexcept;
const PadInput* pad_input_by_name(std::string_view name) noexcept;

// 1 PlayStation, 3 Nintendo, any other number Xbox.
ButtonStyle button_style(std::int64_t kind) noexcept;

// One device's bindings. A slot holds 0 for none, a key's virtual-key code on the keyboard, or a
// controller input's id on a controller.
struct Layout {
  using Pair = std::array<std::uint8_t, 2>;  // main, alternate
  std::array<Pair, kTargetCount> inputs{};
  bool swap_sticks = false;         // controllers only
  std::uint8_t invert = 0;          // controllers only: bits of stick_axes()
  std::uint8_t swap_shoulders = 0;  // controllers only: bits of shoulder_swaps()

  bool operator==(const Layout&) const = default;
};

inline bool is_controller(int device) {
  return device != kKeyboard;
}

// The device's default bindings with the stick and shoulder options off.
const Layout& default_layout(int device);

// The first rule the layout breaks, as a sentence for tests and checks, or nothing: an
// alternate filled while its main is empty, an input standing for two slots, a menu target
// without a main input, a stick direction bound on a controller, a number that names no input
// of the device, an option set on the keyboard or an option bit that names nothing.
std::optional<std::string> broken_rule(int device, const Layout& layout);

// The first menu target, in target order, without a main input; nothing when all have one.
std::optional<int> menu_gap(int device, const Layout& layout);

// Reads one device's line without the menu check. Each problem found adds a note prefixed with
// the device's key; `notes` may be null.
Layout read_line(int device, std::string_view line, std::vector<std::string>* notes);

// The menu check: a layout whose menu target lacks a main input becomes the device's default
// layout, and the note says which target. True when the layout was replaced.
bool apply_menu_check(int device, Layout& layout, std::vector<std::string>* notes);

struct ReadLayouts {
  std::array<Layout, kDeviceCount> layouts;
  std::vector<std::string> notes;
};

// Reads the five lines (keyboard, pad1 to pad4; a missing line is the empty text), then puts
// every layout through the menu check.
ReadLayouts read_lines(std::span<const std::string_view, kDeviceCount> lines);

// The text of the device's line: a token per target whose inputs differ from the defaults, then
// the controller options. A layout equal to its defaults gives the empty text.
std::string write_line(int device, const Layout& layout);

// The key's label, or the controller input's label in the style; "?" for a number that names
// no input of the device.
std::string_view input_label(int device, int input, ButtonStyle style);

}  // namespace vkt::settings
