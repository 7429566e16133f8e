// The constant table of every setting the game and the launcher know, and the rules that turn
// what the settings file says into a setting's value. Pure data and pure functions: any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vkt::settings {

enum class Kind : std::uint8_t { text, choice, toggle };

struct Choice {
  std::string_view value;
  std::string_view label;
};

struct Entry {
  std::string_view key;
  std::string_view env;  // empty when the setting has no environment variable
  std::string_view default_value;
  std::string_view fallback;
  std::span<const Choice> choices;
  std::string_view otherwise;
  Kind kind;
  bool server_flag;
};

// The 66 entries in their fixed order.
std::span<const Entry> table() noexcept;

// The first entry whose key or environment variable name equals `name`, ASCII case ignored.
// Does not allocate.
const Entry* find(std::string_view name) noexcept;

// The canonical stored value of `text` for the entry, or nothing.
std::optional<std::string> canonical_value(const Entry& entry, std::string_view text);

// The value shown for a setting, given what was read for it from the settings text (or nothing).
std::string effective_value(std::string_view name, std::optional<std::string_view> read);

// What the page checks a typed value against: the characters it may hold, how many, and the
// hint it shows.
struct InputRule {
  std::string_view letters;
  int max;
  std::string_view hint;
};

// The entry's input rule (the rider name's for `name`), or nothing.
std::optional<InputRule> input_rule(const Entry& entry) noexcept;

}  // namespace vkt::settings
