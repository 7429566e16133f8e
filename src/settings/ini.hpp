// The settings file vkt.ini: where it is, reading values out of it, the values object, and
// editing one setting's line while every other byte stays as it was. Pure text functions are
// safe on any thread; the file readers take no lock (a save only ever renames a whole file in).
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vkt::settings {

// The header a new settings file begins with (two lines, each ending with a line feed).
extern const std::string_view kHeader;

// VKT_SETTINGS when set, else data_dir/vkt.ini.
std::filesystem::path settings_path(const std::filesystem::path& data_dir);

// A settings path of "none" (any ASCII case) or exactly "0".
bool settings_off(const std::filesystem::path& path);

// The file's bytes, or nothing when settings are off or the file can't be read. No lock, no retry.
std::optional<std::string> read_for_display(const std::filesystem::path& path);

struct ParsedLine {
  std::string_view key;
  std::string_view value;
};

// One line's bytes (without its line ending) as key and value, or nothing when it sets nothing.
std::optional<ParsedLine> parse_line(std::string_view line);

// The raw value of a setting in a settings text (size derived from width and height), or nothing.
// Invalid UTF-8 in the value is replaced by U+FFFD.
std::optional<std::string> raw_value(std::string_view text, std::string_view name);

// The effective value of a setting in a settings text; no text means nothing was read.
std::string effective_value_in(std::optional<std::string_view> text, std::string_view name);

struct Value {
  std::string_view key;
  std::string value;
};

// The values object's members: every table entry's key with its effective value, in table order.
std::vector<Value> effective_values(std::optional<std::string_view> text);

// The launcher's environment-aware read: the setting's VKT_* variable unchanged when set (and
// valid UTF-8), else its effective value from the file at the data folder's settings path.
std::string launcher_setting(const std::filesystem::path& data_dir, std::string_view name);

// The longest name and value that edit() writes: far beyond any real setting (a value may be a
// path), short enough that no line of the file grows without bound.
inline constexpr std::size_t kMaxNameSize = 64;
inline constexpr std::size_t kMaxValueSize = 4096;

// Why a value can't be saved so that it reads back unchanged: it holds a line break, a double
// quote or a NUL character ("a value can't hold a double quote (\")"). Nothing when it can.
std::optional<std::string> value_problem(std::string_view value);

// The text with one setting's line edited, or the error message ("not a setting: name" for a bad
// name or a value with a line break, value_problem()'s text, "not a window size: value", or one of the two lengths above exceeded).
std::expected<std::string, std::string> edit(std::string_view text, std::string_view name,
                                             std::string_view value);

}  // namespace vkt::settings
