// The controls commands: the constant tables the page draws bindings with, the five layouts as
// the settings file holds them, and one change to one device's layout, saved as its line. The
// JSON is read and written here; the rules of a change are the settings library's.
#include <array>
#include <optional>
#include <string>

#include "launcher/bodies.hpp"
#include "launcher/sentences.hpp"
#include "settings/bindings.hpp"
#include "settings/bindings_edit.hpp"
#include "settings/ini.hpp"
#include "settings/save.hpp"

namespace vkt::bodies {

namespace {

namespace s = settings;

using Layouts = std::array<s::Layout, s::kDeviceCount>;

// Each input pair becomes a two-element array, next to the three flags, in the shape the page
// reads back.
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
  // When read_for_display gives nothing, view stays empty and each device's value is looked up
  // without any file text.
  std::optional<std::string> text = s::read_for_display(s::settings_path(app.data_dir));
  std::optional<std::string_view> view;
  if (text) view = *text;
  // values owns the strings that lines only views, so it must outlive the read_lines call.
  std::array<std::string, s::kDeviceCount> values;
  std::array<std::string_view, s::kDeviceCount> lines;
  for (int d = 0; d < s::kDeviceCount; ++d) {
    values[d] = s::effective_value_in(view, s::devices()[d].key);
    lines[d] = values[d];
  }
  return s::read_lines(lines).layouts;
}

// Each array follows the order of the settings library's tables. A device contributes only its
// label.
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

// This order is also the order of the array form, and members[i] in read_edit relies on it.
constexpr std::string_view kMembers[] = {"edit", "target", "slot", "input", "on"};

std::string edit_error(std::string_view what) {
  return "command controls_edit: " + std::string(what);
}

// A whole number of 0 or more (an integral floating-point number counts, as JavaScript sends
// them), or nothing.
std::optional<std::uint64_t> whole_number(const json& value) {
  // Unsigned values return first, so an integer that reaches the next test can only be negative.
  // For example -1 gives nothing, 2.0 gives 2 and 2.5 gives nothing.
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

// Accepts either an array of exactly five values or an object with all five named members; extra
// members of an object are ignored. The checks run in member order and the first failure is
// returned. The bound of 255 keeps the cast of input to uint8 lossless.
std::expected<s::Edit, std::string> read_edit(const json& value) {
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

  s::Edit edit;
  if (!members[0]->is_string()) return wrong("edit", "a text");
  const std::string& name = members[0]->get_ref<const std::string&>();
  std::optional<s::EditKind> kind = s::edit_kind(name);
  // Unlike the other errors here, an unknown edit name is reported without the command prefix.
  if (!kind) return std::unexpected("not an edit: " + name);
  edit.kind = *kind;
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

std::string_view outcome_name(s::Outcome outcome) {
  switch (outcome) {
    case s::Outcome::changed:
      return "changed";
    case s::Outcome::unchanged:
      return "unchanged";
    case s::Outcome::refused:
      return "refused";
  }
  return "unchanged";
}

// message_code is null when the message is empty or when coded_form gives nothing for it.
json answer(s::Outcome outcome, const std::string& message, const Layouts& layouts) {
  // The message's coded form, which the page shows in the player's language.
  std::optional<json> coded = message.empty() ? std::nullopt : coded_form(message);
  return json{{"outcome", outcome_name(outcome)},
              {"message", message},
              {"message_code", coded ? std::move(*coded) : json(nullptr)},
              {"layouts", layouts_json(layouts)}};
}

}  // namespace

Answer controls_schema(App&, const json&, Services&) {
  // The schema is built once, on the first call, and every later answer is a copy of it.
  static const json schema = build_schema();
  return schema;
}

Answer controls_state(App& app, const json&, Services&) {
  json state = json::object();
  state["layouts"] = layouts_json(read_layouts(app));
  return state;
}

Answer controls_edit(App& app, const json& args, Services&) {
  // run_command has already checked device as unsigned_integer, so whole_number succeeds here; the
  // fallback of 0 is never the path taken. Any number at or above kDeviceCount is refused before
  // it can index an array.
  const std::uint64_t device_number = whole_number(args.at("device")).value_or(0);
  if (device_number >= s::kDeviceCount) {
    return std::unexpected("no such layout: " + std::to_string(device_number));
  }
  const int device = static_cast<int>(device_number);
  auto edit = read_edit(args.at("edit"));
  if (!edit) return std::unexpected(edit.error());
  const s::ButtonStyle style = s::button_style(args.at("kind").get<std::int64_t>());

  // The edit applies to the layouts as the file holds them now. Outcomes other than changed answer
  // with those layouts and save nothing.
  const Layouts read = read_layouts(app);
  s::EditResult result = s::edit_layout(device, read[device], *edit, style);
  if (result.outcome != s::Outcome::changed) return answer(result.outcome, result.message, read);
  auto saved = s::save_setting(s::settings_path(app.data_dir), s::devices()[device].key,
                               s::write_line(device, result.layout));
  // A failed save answers the error alone, without layouts.
  if (!saved) return std::unexpected(saved.error());
  // The answer is the read layouts with only this device replaced; the file is not read again.
  Layouts changed = read;
  changed[device] = result.layout;
  return answer(result.outcome, result.message, changed);
}

}  // namespace vkt::bodies
