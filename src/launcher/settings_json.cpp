/*
 * Turns the settings library's table into the page's JSON: build_schema makes one item per table
 * entry, with key, default, [value, label] choices and rule_json's input rule, and schema_json
 * keeps that array in a function-local static. values_json maps each effective value read from the
 * settings text to its key.
 */
#include "launcher/settings_json.hpp"

#include "settings/ini.hpp"
#include "settings/table.hpp"

namespace vkt {

namespace {

json rule_json(const settings::Entry& entry) {
  std::optional<settings::InputRule> rule = settings::input_rule(entry);
  // A setting without an input rule gets null, so every item still has a "rule" member.
  if (!rule) return nullptr;
  json out = json::object();
  out["letters"] = rule->letters;
  out["max"] = rule->max;
  out["hint"] = rule->hint;
  return out;
}

json build_schema() {
  json schema = json::array();
  for (const settings::Entry& entry : settings::table()) {
    json choices = json::array();
    for (const settings::Choice& choice : entry.choices)
      choices.push_back(json::array({choice.value, choice.label}));
    json item = json::object();
    item["key"] = entry.key;
    item["default"] = entry.default_value;
    item["choices"] = std::move(choices);
    item["rule"] = rule_json(entry);
    schema.push_back(std::move(item));
  }
  return schema;
}

}  // namespace

const json& schema_json() {
  // Built on the first call only; C++ makes this static's initialisation thread-safe.
  static const json schema = build_schema();
  return schema;
}

json values_json(std::optional<std::string_view> settings_text) {
  json values = json::object();
  for (settings::Value& value : settings::effective_values(settings_text))
    values[std::string(value.key)] = std::move(value.value);
  return values;
}

}  // namespace vkt
