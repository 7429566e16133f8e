// Reading a device's binding line into a layout, writing it back, and the rules a layout keeps.
#include "settings/bindings.hpp"

#include <algorithm>

namespace vkt::settings {

namespace {

// The length of the Unicode White_Space character that starts at `i`, or 0. The multi-byte
// characters are matched by their UTF-8 bytes; bytes that are not valid UTF-8 are never space.
std::size_t space_at(std::string_view text, std::size_t i) {
  // Single-byte whitespace is decided by the first byte alone, without reading further.
  auto c = static_cast<unsigned char>(text[i]);
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  // next(k) gives the byte k past i, or 0 beyond the end. A multi-byte sequence cut off at the end
  // therefore never matches, and nothing is read out of range.
  auto next = [&](std::size_t k) {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
  };
  // Both two-byte matches share this lead byte; only the second byte tells them apart from other
  // characters.
  if (c == 0xC2 && (next(1) == 0x85 || next(1) == 0xA0)) return 2;
  if (c == 0xE1 && next(1) == 0x9A && next(2) == 0x80) return 3;  // U+1680
  // The third byte is tested only once the first two bytes agree, and there it covers both a range
  // and single values.
  if (c == 0xE2 && next(1) == 0x80) {
    unsigned d = next(2);
    // U+2000 to U+200A, U+2028, U+2029, U+202F
    if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
  }
  if (c == 0xE2 && next(1) == 0x81 && next(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && next(1) == 0x80 && next(2) == 0x80) return 3;  // U+3000
  return 0;
}

// Splits the line at runs of whitespace, as space_at finds it, and never yields an empty token.
// Example: "  a:b  c" gives "a:b" and "c"; an empty or all-space line gives none.
std::vector<std::string_view> tokens_of(std::string_view line) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t space = space_at(line, i);
    if (space == 0) {
      ++i;
      continue;
    }
    // A token ends where a space begins. The i > start test skips the empty piece between two
    // adjacent spaces or at the line's start.
    if (i > start) tokens.push_back(line.substr(start, i - start));
    i += space;
    start = i;
  }
  // The last token has no space after it, so it is taken once the loop ends.
  if (line.size() > start) tokens.push_back(line.substr(start));
  return tokens;
}

// Calls `each` with every item of a ","-separated value, empty items included.
template <typename Each>
void for_each_item(std::string_view value, Each each) {
  // For the last item find returns npos, and substr(0, npos) takes the rest. So "a,,b" gives "a",
  // "", "b", and an empty value gives one empty item.
  for (;;) {
    std::size_t comma = value.find(',');
    each(value.substr(0, comma));
    if (comma == std::string_view::npos) return;
    value.remove_prefix(comma + 1);
  }
}

// The number a layout stores for an input name of the device, or 0.
std::uint8_t input_by_name(int device, std::string_view name) {
  // A keyboard input's number is its virtual-key code and a controller input's number is its id.
  // Neither table holds 0, so 0 means unknown.
  if (is_controller(device)) {
    const PadInput* input = pad_input_by_name(name);
    return input == nullptr ? 0 : input->id;
  }
  const Key* key = key_by_name(name);
  return key == nullptr ? 0 : key->vk;
}

// "?" marks a number that neither table holds; broken_rule compares against it.
std::string_view input_name(int device, int input) {
  if (is_controller(device)) {
    const PadInput* pad = pad_input_by_id(input);
    return pad == nullptr ? "?" : pad->name;
  }
  const Key* key = key_by_vk(input);
  return key == nullptr ? "?" : key->name;
}

// On a controller only the first kButtonCount targets are searched. A stick direction's id there
// returns -1 and is noted as not a button of a controller.
int target_by_id(int device, std::string_view id) {
  int bindable = is_controller(device) ? kButtonCount : kTargetCount;
  for (int t = 0; t < bindable; ++t) {
    if (targets()[t].id == id) return t;
  }
  return -1;
}

// Main first: an alternate without a main moves into the main.
void close_gap(Layout::Pair& pair) {
  // Example: {0, 65} becomes {65, 0}; {0, 0} stays as it is.
  if (pair[0] == 0) std::swap(pair[0], pair[1]);
}

std::string cat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts)
    text += part;
  return text;
}

// A switch option's value: "swap" sets it, "normal" clears it; nothing for any other value.
std::optional<bool> swap_value(std::string_view value) {
  if (value == "swap") return true;
  if (value == "normal") return false;
  return std::nullopt;
}

void set_bit(std::uint8_t& bits, std::uint8_t bit, bool on) {
  // The cast brings the result back to 8 bits after the operands are promoted to int.
  bits = on ? static_cast<std::uint8_t>(bits | bit) : static_cast<std::uint8_t>(bits & ~bit);
}

// Reads one device's line token by token, then puts the layout together: a target the line names
// takes exactly the inputs it lists, and a target it leaves out keeps its defaults minus the
// inputs that the line gave to another target.
class LineReader {
 public:
  // Starting from the defaults means the options in layout_ change only when the line names them.
  // owner_ starts empty, with -1 for every input.
  LineReader(int device, std::vector<std::string>* notes)
      : device_(device),
        pad_(is_controller(device)),
        notes_(notes),
        layout_(default_layout(device)) {
    owner_.fill(-1);
  }

  void read_token(std::string_view token) {
    std::size_t colon = token.find(':');
    if (colon == std::string_view::npos) {
      note({"\"", token, "\" is not button:input"});
      return;
    }
    std::string_view name = token.substr(0, colon);
    std::string_view value = token.substr(colon + 1);
    // Options are tried before targets, so on a controller "sticks", "invert" and the shoulder
    // names are never looked up as target ids.
    if (pad_ && read_option(name, value)) return;
    int t = target_by_id(device_, name);
    if (t < 0) {
      note({name, " is not a button ", pad_ ? "of a controller" : "of the keyboard"});
      return;
    }
    // Only a token that bound something, or was entirely blank, sets named_. A rejected token
    // leaves its target open to a later token.
    if (named_[t]) {
      note({name, " is named twice: the first one counts"});
      return;
    }
    read_binding(t, name, value);
  }

  Layout finish() {
    // Example: the keyboard line "circle:space". Cross's default {space, x} loses space, which
    // circle now owns; it becomes {0, x} and then, through close_gap, {x, 0}.
    for (int t = 0; t < kTargetCount; ++t) {
      Layout::Pair& pair = layout_.inputs[t];
      if (named_[t]) {
        pair = bound_[t];
        continue;
      }
      for (std::uint8_t& input : pair) {
        if (input != 0 && owner_[input] >= 0) input = 0;  // an explicit binding wins
      }
      close_gap(pair);
    }
    return layout_;
  }

 private:
  void note(std::initializer_list<std::string_view> parts) {
    // Nothing is built when notes_ is null. Otherwise each note begins with the device key, as in
    // "pad1: ".
    if (notes_ != nullptr) notes_->push_back(cat({devices()[device_].key, ": "}) + cat(parts));
  }

  // A controller's stick and shoulder options; false when the name is none of them.
  bool read_option(std::string_view name, std::string_view value) {
    // A bad value is noted but still uses up the token (true), so "sticks:foo" is never then
    // reported as an unknown button.
    if (name == "sticks") {
      if (auto on = swap_value(value)) {
        layout_.swap_sticks = *on;
      } else {
        note({"sticks:", value, " is not sticks:swap"});
      }
      return true;
    }
    if (name == "l1l2" || name == "r1r2") {
      // Index 0 for l1l2 and 1 for r1r2, in the order of shoulder_swaps().
      const ShoulderSwap& swap = shoulder_swaps()[name == "l1l2" ? 0 : 1];
      if (auto on = swap_value(value)) {
        set_bit(layout_.swap_shoulders, swap.bit, *on);
      } else {
        note({name, ":", value, " is not ", name, ":swap"});
      }
      return true;
    }
    if (name == "invert") {
      read_invert(value);
      return true;
    }
    return false;
  }

  // The result replaces every invert bit instead of adding to them, so "invert:none" or "invert:"
  // clears all. Unknown items are noted and skipped. Example: "invert:lx,zz,ry" gives 1 | 8 = 9,
  // plus a note about zz.
  void read_invert(std::string_view value) {
    std::uint8_t bits = 0;
    for_each_item(value, [&](std::string_view item) {
      if (item.empty() || item == "none") return;
      auto axis = std::ranges::find(stick_axes(), item, &StickAxis::name);
      if (axis == stick_axes().end()) {
        note({"invert:", item, " is not lx, ly, rx or ry"});
        return;
      }
      bits |= axis->bit;
    });
    layout_.invert = bits;
  }

  // The inputs a target's token lists: at most two, each known to the device and bound to no
  // target named earlier. A token whose items are all unusable names nothing.
  void read_binding(int t, std::string_view name, std::string_view value) {
    Layout::Pair collected{};
    int count = 0;
    bool all_blank = true;
    for_each_item(value, [&](std::string_view item) {
      // Empty, "-" and "none" items are blanks: skipped without a note, and never counted as
      // unusable.
      if (item.empty() || item == "-" || item == "none") return;
      all_blank = false;
      std::uint8_t input = input_by_name(device_, item);
      if (input == 0) {
        note({name, ": \"", item, "\" is not ",
              pad_ ? "a controller's button" : "a key the game can use"});
        return;
      }
      // A repeat within the same token is dropped silently, so "cross:a,a" binds a once.
      if (std::ranges::find(collected, input) != collected.end()) return;
      // owner_ holds only inputs of targets named earlier in the line, so the earlier token keeps
      // the input. Defaults that use the same input are removed later, in finish.
      if (owner_[input] >= 0) {
        note({name, ": ", item, " is ", targets()[owner_[input]].label, "'s already"});
        return;
      }
      // A third usable input, and each one after it, is noted and dropped; the first two stay.
      if (count == 2) {
        note({name, ": two inputs at most, ", item, " left out"});
        return;
      }
      collected[count++] = input;
    });
    // Example on the keyboard: "cross:foo" notes foo, and cross stays unnamed, keeping its
    // defaults. "cross:none" is all blank, so cross is named with {0, 0} and cleared.
    if (count == 0 && !all_blank) return;
    named_[t] = true;
    // collected is filled from slot 0, so a bound pair never has an alternate without a main.
    bound_[t] = collected;
    for (std::uint8_t input : collected) {
      if (input != 0) owner_[input] = t;
    }
  }

  const int device_;
  const bool pad_;
  std::vector<std::string>* const notes_;
  Layout layout_;
  // named_[t] is set for a target whose token bound an input or was all blank; bound_[t] holds its
  // pair.
  std::array<bool, kTargetCount> named_{};
  std::array<Layout::Pair, kTargetCount> bound_{};
  std::array<int, 256> owner_;  // the named target an input is bound to, or -1
};

}  // namespace

std::optional<int> menu_gap(int, const Layout& layout) {
  // Only the main slot counts: a menu target with just an alternate is still a gap.
  for (int t = 0; t < kTargetCount; ++t) {
    if (targets()[t].menu && layout.inputs[t][0] == 0) return t;
  }
  return std::nullopt;
}

std::optional<std::string> broken_rule(int device, const Layout& layout) {
  const bool pad = is_controller(device);
  // holder spans every target, not only named ones, and records the first target seen for each
  // input number.
  std::array<int, 256> holder;
  holder.fill(-1);
  // Targets are checked in order and the first fault found is returned. A duplicate or an unknown
  // number in an early target is reported before a menu gap.
  for (int t = 0; t < kTargetCount; ++t) {
    const Layout::Pair& pair = layout.inputs[t];
    std::string id(targets()[t].id);
    if (pair[0] == 0 && pair[1] != 0) return id + " has an alternate input without a main one";
    // Targets from kButtonCount on are the stick directions, and a controller binds none of them.
    if (pad && t >= kButtonCount && (pair[0] != 0 || pair[1] != 0)) {
      return id + " is bound on a controller";
    }
    for (std::uint8_t input : pair) {
      if (input == 0) continue;
      if (input_name(device, input) == "?") {
        return id + " holds " + std::to_string(input) + ", which names no input of the device";
      }
      if (holder[input] >= 0) {
        return std::string(input_name(device, input)) + " stands for both " +
               std::string(targets()[holder[input]].id) + " and " + id;
      }
      holder[input] = t;
    }
  }
  if (auto gap = menu_gap(device, layout)) {
    return std::string(targets()[*gap].id) + " has no main input";
  }
  if (!pad && (layout.swap_sticks || layout.invert != 0 || layout.swap_shoulders != 0)) {
    return "the keyboard has a stick or shoulder option set";
  }
  // 0x0F covers the four bits of stick_axes() and 0x03 the two bits of shoulder_swaps().
  if ((layout.invert & ~0x0F) != 0 || (layout.swap_shoulders & ~0x03) != 0) {
    return "an option bit names no axis or shoulder swap";
  }
  return std::nullopt;
}

Layout read_line(int device, std::string_view line, std::vector<std::string>* notes) {
  // Tokens are read in line order, which is why an earlier token wins both a shared input and a
  // repeated target name.
  LineReader reader(device, notes);
  for (std::string_view token : tokens_of(line))
    reader.read_token(token);
  return reader.finish();
}

bool apply_menu_check(int device, Layout& layout, std::vector<std::string>* notes) {
  auto gap = menu_gap(device, layout);
  if (!gap) return false;
  // The whole layout is replaced, options included. A layout without a gap is left untouched and
  // the call returns false.
  layout = default_layout(device);
  if (notes != nullptr) {
    const Device& dev = devices()[device];
    notes->push_back(cat({dev.key, ": ", targets()[*gap].label, " has no ",
                          is_controller(device) ? "button" : "key", ": ", dev.label,
                          " is back to its defaults"}));
  }
  return true;
}

ReadLayouts read_lines(std::span<const std::string_view, kDeviceCount> lines) {
  ReadLayouts read;
  // All lines are read before any menu check, so every reading note comes before the menu-check
  // notes.
  for (int d = 0; d < kDeviceCount; ++d) {
    read.layouts[d] = read_line(d, lines[d], &read.notes);
  }
  for (int d = 0; d < kDeviceCount; ++d) {
    apply_menu_check(d, read.layouts[d], &read.notes);
  }
  return read;
}

std::string write_line(int device, const Layout& layout) {
  const Layout& defaults = default_layout(device);
  std::vector<std::string> tokens;
  for (int t = 0; t < kTargetCount; ++t) {
    const Layout::Pair& pair = layout.inputs[t];
    // Only pairs that differ from the defaults are written; reading starts from the defaults, so
    // the others come back unchanged.
    if (pair == defaults.inputs[t]) continue;
    std::string token = cat({targets()[t].id, ":"});
    bool any = false;
    for (std::uint8_t input : pair) {
      if (input == 0) continue;
      if (any) token += ',';
      token += input_name(device, input);
      any = true;
    }
    // An emptied pair is written as "none". Reading it back then clears the target instead of
    // restoring its defaults.
    if (!any) token += "none";
    tokens.push_back(std::move(token));
  }
  // Options are written only when set, since reading starts with them off, and only for
  // controllers.
  if (is_controller(device)) {
    if (layout.swap_sticks) tokens.emplace_back("sticks:swap");
    if (layout.invert != 0) {
      std::string token = "invert:";
      bool any = false;
      for (const StickAxis& axis : stick_axes()) {
        if ((layout.invert & axis.bit) == 0) continue;
        if (any) token += ',';
        token += axis.name;
        any = true;
      }
      tokens.push_back(std::move(token));
    }
    for (const ShoulderSwap& swap : shoulder_swaps()) {
      if ((layout.swap_shoulders & swap.bit) != 0) tokens.push_back(cat({swap.name, ":swap"}));
    }
  }
  std::string line;
  // Tokens are joined by single spaces, which tokens_of splits on when the line is read back.
  for (const std::string& token : tokens) {
    if (!line.empty()) line += ' ';
    line += token;
  }
  return line;
}

std::string_view input_label(int device, int input, ButtonStyle style) {
  if (is_controller(device)) {
    const PadInput* pad = pad_input_by_id(input);
    // The style's value is the index into labels, whose order matches ButtonStyle.
    return pad == nullptr ? "?" : pad->labels[static_cast<int>(style)];
  }
  const Key* key = key_by_vk(input);
  return key == nullptr ? "?" : key->label;
}

}  // namespace vkt::settings
