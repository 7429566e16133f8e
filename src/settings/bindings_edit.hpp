// One change to one device's layout, as the Controls tab asks for it, with the rules a layout
// keeps: an input stands for one slot (assigning it elsewhere swaps or moves it), a main input is
// filled before its alternate, the menu targets keep a main input, and the stick and shoulder
// options are a controller's. Pure functions: any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/bindings.hpp"

namespace vkt::settings {

enum class EditKind : std::uint8_t { assign, clear, reset, swap, invert, shoulders };

// The kind an edit's name stands for ("assign", "clear", "reset", "swap", "invert",
// "shoulders"), or nothing.
std::optional<EditKind> edit_kind(std::string_view name) noexcept;

struct Edit {
  EditKind kind = EditKind::assign;
  std::uint64_t target = 0;  // assign, clear: the target
  std::uint64_t slot = 0;    // assign, clear: 0 the main input, 1 the alternate
  std::uint8_t input = 0;    // assign: the input; invert, shoulders: the option's bit
  bool on = false;           // swap, invert, shoulders: set or cleared
};

enum class Outcome : std::uint8_t { changed, unchanged, refused };

struct EditResult {
  Outcome outcome;
  std::string message;  // for the player: what moved, or why the edit was refused; may be empty
  Layout layout;        // the layout after the edit; the one given unless changed
};

// The edit applied to the device's layout. `style` names controller inputs in messages.
EditResult edit_layout(int device, const Layout& layout, const Edit& edit, ButtonStyle style);

}  // namespace vkt::settings
