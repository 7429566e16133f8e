/*
 * Applies one edit to a copy of a device's layout, then keeps or drops the copy. edit_layout hands
 * the copy to apply, which dispatches on the edit's kind: assign and clear work on one slot, reset
 * puts back the defaults, and the option kinds act only on controllers. A refused or no-op edit
 * returns the layout it was given. A changed copy that leaves a menu target without a main input
 * is refused. Otherwise the copy comes back, with a message when an input was swapped or moved.
 */
#include "settings/bindings_edit.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "common/text.hpp"

namespace vkt::settings {

namespace {

// Read by edit_kind with a linear search; the first matching name wins.
constexpr std::pair<std::string_view, EditKind> kKinds[] = {
    {"assign", EditKind::assign}, {"clear", EditKind::clear},   {"reset", EditKind::reset},
    {"swap", EditKind::swap},     {"invert", EditKind::invert}, {"shoulders", EditKind::shoulders},
};

struct Result {
  Outcome outcome;
  std::string message;
};

bool names_input(int device, int input) {
  return is_controller(device) ? pad_input_by_id(input) != nullptr : key_by_vk(input) != nullptr;
}

void close_gap(Layout::Pair& pair) {
  if (pair[0] == 0) std::swap(pair[0], pair[1]);
}

std::string label_of(std::size_t target) {
  return std::string(targets()[target].label);
}

// The target and slot are checked before the input, so a bad target is refused even when the input
// is also bad. Refusal messages use the device's label in lower case.
Result assign(int device, Layout& layout, const Edit& edit, ButtonStyle style) {
  const bool pad = is_controller(device);
  const std::string where = " can't be set on the " + lower_ascii(devices()[device].label);
  if (edit.target >= kTargetCount) return {Outcome::refused, "?" + where};
  const std::size_t t = edit.target;
  if (edit.slot > 1 || (pad && t >= kButtonCount)) {
    return {Outcome::refused, label_of(t) + where};
  }
  const std::uint8_t input = edit.input;
  if (input == 0 || !names_input(device, input)) {
    return {Outcome::refused, pad ? "That button can't be used" : "That key can't be used"};
  }

  Layout::Pair& pair = layout.inputs[t];
  // When the main slot is empty the input goes there whatever slot was asked for, so a main is
  // always filled before its alternate. Example: slot 1 on {0, 0} writes {input, 0}.
  const std::size_t dest = pair[0] == 0 ? 0 : edit.slot;
  if (pair[dest] == input) return {Outcome::unchanged, ""};
  // An input already in the other slot trades places. For {input, 0} with slot 1 asked, moving it
  // would empty the main, so nothing changes.
  if (pair[1 - dest] == input) {
    if (pair[1] == 0) return {Outcome::unchanged, ""};  // the main would be left empty
    std::swap(pair[0], pair[1]);
    return {Outcome::changed, ""};
  }
  // An input held by another target is exchanged with whatever `dest` held. close_gap keeps that
  // target's main first. Example: circle {c, 0}, c assigned to cross main {space, x}: cross
  // becomes {c, x}, circle {space, 0}, and the message says swapped. Had dest held 0, circle would
  // become {0, 0} and the message says moved.
  for (std::size_t u = 0; u < kTargetCount; ++u) {
    for (std::size_t us = 0; us < 2; ++us) {
      if (u == t || layout.inputs[u][us] != input) continue;
      const std::uint8_t held = pair[dest];
      pair[dest] = input;
      layout.inputs[u][us] = held;
      close_gap(layout.inputs[u]);
      if (held != 0) return {Outcome::changed, "Swapped " + label_of(t) + " and " + label_of(u)};
      return {Outcome::changed, std::string(input_label(device, input, style)) + " moved from " +
                                    label_of(u) + " to " + label_of(t)};
    }
  }
  pair[dest] = input;
  return {Outcome::changed, ""};
}

Result clear(int device, Layout& layout, const Edit& edit) {
  if (edit.target >= kTargetCount || edit.slot > 1) return {Outcome::unchanged, ""};
  if (is_controller(device) && edit.target >= kButtonCount) return {Outcome::unchanged, ""};
  Layout::Pair& pair = layout.inputs[edit.target];
  if (pair[edit.slot] == 0) return {Outcome::unchanged, ""};
  pair[edit.slot] = 0;
  close_gap(pair);
  return {Outcome::changed, ""};
}

// A bit of `bits` set or cleared when `input` is exactly one of the allowed bits.
Result set_option_bit(std::uint8_t& bits, std::uint8_t input, std::uint8_t allowed, bool on) {
  // input & (input - 1) is zero only for a single set bit. Example: 4 passes for invert (mask
  // 0x0F) but not for shoulders (mask 0x03), and 3 fails everywhere.
  if (input == 0 || (input & (input - 1)) != 0 || (input & allowed) == 0) {
    return {Outcome::unchanged, ""};
  }
  bits = on ? static_cast<std::uint8_t>(bits | input) : static_cast<std::uint8_t>(bits & ~input);
  return {Outcome::changed, ""};
}

Result apply(int device, Layout& layout, const Edit& edit, ButtonStyle style) {
  switch (edit.kind) {
    case EditKind::assign:
      return assign(device, layout, edit, style);
    case EditKind::clear:
      return clear(device, layout, edit);
    case EditKind::reset:
      layout = default_layout(device);
      return {Outcome::changed, ""};
    default:
      break;
  }
  // The stick and shoulder options are a controller's.
  if (!is_controller(device)) return {Outcome::unchanged, ""};
  // After the first switch, shoulders is the only named kind that reaches the default branch.
  switch (edit.kind) {
    case EditKind::swap:
      layout.swap_sticks = edit.on;
      return {Outcome::changed, ""};
    case EditKind::invert:
      return set_option_bit(layout.invert, edit.input, 0x0F, edit.on);
    default:
      return set_option_bit(layout.swap_shoulders, edit.input, 0x03, edit.on);
  }
}

}  // namespace

std::optional<EditKind> edit_kind(std::string_view name) noexcept {
  for (const auto& [kind_name, kind] : kKinds) {
    if (kind_name == name) return kind;
  }
  return std::nullopt;
}

// Comparing the copy with the original turns a no-op into unchanged, such as swap setting the
// value it already had.
EditResult edit_layout(int device, const Layout& layout, const Edit& edit, ButtonStyle style) {
  Layout changed = layout;
  Result result = apply(device, changed, edit, style);
  if (result.outcome == Outcome::refused)
    return {result.outcome, std::move(result.message), layout};
  if (result.outcome == Outcome::unchanged || changed == layout) {
    return {Outcome::unchanged, "", layout};
  }
  // The menu check runs on the result, so clearing the only main input of a menu target is refused
  // and names that target.
  if (auto gap = menu_gap(device, changed)) {
    std::string needs = is_controller(device) ? " needs a button" : " needs a key";
    return {Outcome::refused, label_of(static_cast<std::size_t>(*gap)) + needs, layout};
  }
  return {Outcome::changed, std::move(result.message), std::move(changed)};
}

}  // namespace vkt::settings
