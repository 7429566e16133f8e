// The controls commands: the constant tables the page draws bindings with, the five layouts as
// the settings file holds them, and one change to one device's layout, saved as its line.
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "common/text.hpp"
#include "launcher/bodies.hpp"
#include "settings/bindings.hpp"
#include "settings/ini.hpp"
#include "settings/save.hpp"

namespace vkt::bodies {

namespace {

namespace s = settings;

using Layouts = std::array<s::Layout, s::kDeviceCount>;

json layout_json(const s::Layout& layout) {
  json inputs = json::array();
  for (const s::Layout::Pair& pair : layout.inputs)
    inputs.push_back(json::array({pair[0], pair[1]}));
  return json{{"inputs", std::move(inputs)},
              {"swap_sticks", layout.swap_sticks},
              {"invert", layout.invert},
              {"swap_shoulders", layout.swap_shoulders}};
}

json layouts_json(const Layouts& layouts) {
  json all = json::array();
  for (const s::Layout& layout : layouts)
    all.push_back(layout_json(layout));
  return all;
}

// The five layouts from the settings file as it is now; the environment plays no part.
Layouts read_layouts(const App& app) {
  std::optional<std::string> text = s::read_for_display(s::settings_path(app.data_dir));
  std::optional<std::string_view> view;
  if (text) view = *text;
  std::array<std::string, s::kDeviceCount> values;
  std::array<std::string_view, s::kDeviceCount> lines;
  for (int d = 0; d < s::kDeviceCount; ++d) {
    values[d] = s::effective_value_in(view, s::devices()[d].key);
    lines[d] = values[d];
  }
  return s::read_lines(lines).layouts;
}

json build_schema() {
  json targets = json::array();
  for (const s::Target& target : s::targets())
    targets.push_back({{"label", target.label}, {"race", target.race}});
  json keys = json::array();
  for (const s::Key& key : s::keys())
    keys.push_back({{"vk", key.vk}, {"label", key.label}, {"code", key.code}});
  json pads = json::array();
  for (const s::PadInput& input : s::pad_inputs()) {
    pads.push_back({{"id", input.id},
                    {"labels", json::array({input.labels[0], input.labels[1], input.labels[2]})},
                    {"web", input.standard}});
  }
  json devices = json::array();
  for (const s::Device& device : s::devices()) {
    json entry = json::object();
    entry["label"] = device.label;
    devices.push_back(std::move(entry));
  }
  json swaps = json::array();
  for (const s::ShoulderSwap& swap : s::shoulder_swaps()) {
    swaps.push_back({{"bit", swap.bit}, {"inputs", json::array({swap.inputs[0], swap.inputs[1]})}});
  }
  return json{{"targets", std::move(targets)}, {"buttons", s::kButtonCount},
              {"keys", std::move(keys)},       {"pads", std::move(pads)},
              {"devices", std::move(devices)}, {"swaps", std::move(swaps)}};
}

// One change as the page sends it, its members checked.
struct Edit {
  std::string name;
  std::uint64_t target = 0;
  std::uint64_t slot = 0;
  std::uint8_t input = 0;
  bool on = false;
};

constexpr std::string_view kEditNames[] = {"assign", "clear",  "reset",
                                           "swap",   "invert", "shoulders"};
constexpr std::string_view kMembers[] = {"edit", "target", "slot", "input", "on"};

std::string edit_error(std::string_view what) {
  return "command controls_edit: " + std::string(what);
}

// A whole number of 0 or more (an integral floating-point number counts, as JavaScript sends
// them), or nothing.
std::optional<std::uint64_t> whole_number(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) return std::nullopt;  // negative
  if (value.is_number_float()) {
    double d = value.get<double>();
    if (d >= 0 && d <= 9007199254740992.0 &&
        d == static_cast<double>(static_cast<std::uint64_t>(d)))
      return static_cast<std::uint64_t>(d);
  }
  return std::nullopt;
}

std::expected<Edit, std::string> read_edit(const json& value) {
  std::array<const json*, 5> members{};
  if (value.is_array()) {
    if (value.size() != members.size()) {
      return std::unexpected(edit_error("the edit must be an object or an array of five values"));
    }
    for (std::size_t i = 0; i < members.size(); ++i)
      members[i] = &value[i];
  } else {
    for (std::size_t i = 0; i < members.size(); ++i) {
      auto it = value.find(kMembers[i]);
      if (it == value.end()) {
        return std::unexpected(edit_error("the edit needs the member " + std::string(kMembers[i])));
      }
      members[i] = &*it;
    }
  }
  auto wrong = [](std::string_view member, std::string_view must) {
    return std::unexpected(
        edit_error("the edit's member " + std::string(member) + " must be " + std::string(must)));
  };

  Edit edit;
  if (!members[0]->is_string()) return wrong("edit", "a text");
  edit.name = members[0]->get<std::string>();
  if (std::ranges::find(kEditNames, edit.name) == std::end(kEditNames)) {
    return std::unexpected("not an edit: " + edit.name);
  }
  auto target = whole_number(*members[1]);
  if (!target) return wrong("target", "a whole number of 0 or more");
  auto slot = whole_number(*members[2]);
  if (!slot) return wrong("slot", "a whole number of 0 or more");
  auto input = whole_number(*members[3]);
  if (!input || *input > 255) return wrong("input", "a whole number from 0 to 255");
  if (!members[4]->is_boolean()) return wrong("on", "true or false");
  edit.target = *target;
  edit.slot = *slot;
  edit.input = static_cast<std::uint8_t>(*input);
  edit.on = members[4]->get<bool>();
  return edit;
}

enum class Outcome { changed, unchanged, refused };

struct Result {
  Outcome outcome;
  std::string message;
};

std::string_view outcome_name(Outcome outcome) {
  switch (outcome) {
    case Outcome::changed:
      return "changed";
    case Outcome::unchanged:
      return "unchanged";
    case Outcome::refused:
      return "refused";
  }
  return "unchanged";
}

bool names_input(int device, int input) {
  return s::is_controller(device) ? s::pad_input_by_id(input) != nullptr
                                  : s::key_by_vk(input) != nullptr;
}

void close_gap(s::Layout::Pair& pair) {
  if (pair[0] == 0) std::swap(pair[0], pair[1]);
}

std::string label_of(std::size_t target) {
  return std::string(s::targets()[target].label);
}

Result assign(int device, s::Layout& layout, const Edit& edit, s::ButtonStyle style) {
  const bool pad = s::is_controller(device);
  const std::string where = " can't be set on the " + lower_ascii(s::devices()[device].label);
  if (edit.target >= s::kTargetCount) return {Outcome::refused, "?" + where};
  const std::size_t t = edit.target;
  if (edit.slot > 1 || (pad && t >= s::kButtonCount)) {
    return {Outcome::refused, label_of(t) + where};
  }
  const std::uint8_t input = edit.input;
  if (input == 0 || !names_input(device, input)) {
    return {Outcome::refused, pad ? "That button can't be used" : "That key can't be used"};
  }

  s::Layout::Pair& pair = layout.inputs[t];
  const std::size_t dest = pair[0] == 0 ? 0 : edit.slot;
  if (pair[dest] == input) return {Outcome::unchanged, ""};
  if (pair[1 - dest] == input) {
    if (pair[1] == 0) return {Outcome::unchanged, ""};  // the main would be left empty
    std::swap(pair[0], pair[1]);
    return {Outcome::changed, ""};
  }
  for (std::size_t u = 0; u < s::kTargetCount; ++u) {
    for (std::size_t us = 0; us < 2; ++us) {
      if (u == t || layout.inputs[u][us] != input) continue;
      const std::uint8_t held = pair[dest];
      pair[dest] = input;
      layout.inputs[u][us] = held;
      close_gap(layout.inputs[u]);
      if (held != 0) return {Outcome::changed, "Swapped " + label_of(t) + " and " + label_of(u)};
      return {Outcome::changed, std::string(s::input_label(device, input, style)) + " moved from " +
                                    label_of(u) + " to " + label_of(t)};
    }
  }
  pair[dest] = input;
  return {Outcome::changed, ""};
}

Result clear(int device, s::Layout& layout, const Edit& edit) {
  if (edit.target >= s::kTargetCount || edit.slot > 1) return {Outcome::unchanged, ""};
  if (s::is_controller(device) && edit.target >= s::kButtonCount) return {Outcome::unchanged, ""};
  s::Layout::Pair& pair = layout.inputs[edit.target];
  if (pair[edit.slot] == 0) return {Outcome::unchanged, ""};
  pair[edit.slot] = 0;
  close_gap(pair);
  return {Outcome::changed, ""};
}

// A bit of `bits` set or cleared when `input` is exactly one of the allowed bits.
Result set_option_bit(std::uint8_t& bits, std::uint8_t input, std::uint8_t allowed, bool on) {
  if (input == 0 || (input & (input - 1)) != 0 || (input & allowed) == 0) {
    return {Outcome::unchanged, ""};
  }
  bits = on ? static_cast<std::uint8_t>(bits | input) : static_cast<std::uint8_t>(bits & ~input);
  return {Outcome::changed, ""};
}

Result apply(int device, s::Layout& layout, const Edit& edit, s::ButtonStyle style) {
  const bool pad = s::is_controller(device);
  if (edit.name == "assign") return assign(device, layout, edit, style);
  if (edit.name == "clear") return clear(device, layout, edit);
  if (edit.name == "reset") {
    layout = s::default_layout(device);
    return {Outcome::changed, ""};
  }
  if (!pad) return {Outcome::unchanged, ""};  // the stick and shoulder options are a controller's
  if (edit.name == "swap") {
    layout.swap_sticks = edit.on;
    return {Outcome::changed, ""};
  }
  if (edit.name == "invert") return set_option_bit(layout.invert, edit.input, 0x0F, edit.on);
  return set_option_bit(layout.swap_shoulders, edit.input, 0x03, edit.on);
}

json answer(Outcome outcome, const std::string& message, const Layouts& layouts) {
  return json{
      {"outcome", outcome_name(outcome)}, {"message", message}, {"layouts", layouts_json(layouts)}};
}

}  // namespace

Answer controls_schema(App&, const json&, Services&) {
  static const json schema = build_schema();
  return schema;
}

Answer controls_state(App& app, const json&, Services&) {
  json state = json::object();
  state["layouts"] = layouts_json(read_layouts(app));
  return state;
}

Answer controls_edit(App& app, const json& args, Services&) {
  const std::uint64_t device_number = whole_number(args.at("device")).value_or(0);
  if (device_number >= s::kDeviceCount) {
    return std::unexpected("no such layout: " + std::to_string(device_number));
  }
  const int device = static_cast<int>(device_number);
  auto edit = read_edit(args.at("edit"));
  if (!edit) return std::unexpected(edit.error());
  const s::ButtonStyle style = s::button_style(args.at("kind").get<std::int64_t>());

  const Layouts read = read_layouts(app);
  s::Layout layout = read[device];
  Result result = apply(device, layout, *edit, style);
  if (result.outcome == Outcome::refused) return answer(result.outcome, result.message, read);
  if (result.outcome == Outcome::unchanged || layout == read[device]) {
    return answer(Outcome::unchanged, "", read);
  }
  if (auto gap = s::menu_gap(device, layout)) {
    std::string needs = s::is_controller(device) ? " needs a button" : " needs a key";
    return answer(Outcome::refused, label_of(static_cast<std::size_t>(*gap)) + needs, read);
  }
  auto saved = s::save_setting(s::settings_path(app.data_dir), s::devices()[device].key,
                               s::write_line(device, layout));
  if (!saved) return std::unexpected(saved.error());
  Layouts changed = read;
  changed[device] = layout;
  return answer(Outcome::changed, result.message, changed);
}

}  // namespace vkt::bodies
