/*
 * Reads and rewrites a line-based "key = value" settings text while keeping every unedited byte.
 * Lines splits the text into lines with their endings and offsets, and parse_line turns one line
 * into a key and a value. Names lets a line match a setting by either its table key or its
 * environment variable. first_value and raw_value return the first non-empty match, with size
 * built from width and height. edit checks the name and value, then edit_one replaces the first
 * matching line, drops later ones and appends a line when none matched.
 */
#include "settings/ini.hpp"

#include <vector>

#include "common/path_text.hpp"
#include "common/text.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "settings/table.hpp"

namespace vkt::settings {

namespace fs = std::filesystem;

// Both lines start with ';', so parse_line skips them and a fresh file sets nothing until edit
// appends a line.
const std::string_view kHeader =
    "; Velmoor Quenra settings: one \"key = value\" per line. The launcher and\n"
    "; OPTIONS > QUENRA SETTINGS in the game write them here. VKT_* environment variables "
    "override them.\n";

namespace {

// parse_line strips this from a line's start, and edit_one writes it back when it replaces the
// first line, whose bytes hold it.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// One line of a settings text: its bytes without the ending, and the ending ("", "\n", "\r\n").
struct Line {
  std::string_view bytes;
  std::string_view ending;
  std::size_t start = 0;  // offset of the line in the text
};

// Steps through a text's lines; a carriage return right before a line feed is part of the ending.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  // Yields each line with its ending split off. A last line without a line feed gets an empty
  // ending, and a text ending in "\n" yields no empty final line. Example: "a\r\nb" gives {"a",
  // "\r\n", 0} and then {"b", "", 3}.
  std::optional<Line> next() {
    if (pos_ >= text_.size()) return std::nullopt;
    Line line;
    line.start = pos_;
    std::size_t lf = text_.find('\n', pos_);
    if (lf == std::string_view::npos) {
      line.bytes = text_.substr(pos_);
      pos_ = text_.size();
      return line;
    }
    std::size_t end = lf;
    // The end > pos_ test stops an empty "\n" line from taking the previous line's last byte as
    // its carriage return.
    if (end > pos_ && text_[end - 1] == '\r') --end;
    line.bytes = text_.substr(pos_, end - pos_);
    line.ending = text_.substr(end, lf + 1 - end);
    pos_ = lf + 1;
    return line;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The names a line's key may use for a setting: its key and its environment variable, or the
// name itself when no entry has it.
struct Names {
  // Example: Names("VKT_SCALE") gives key "scale" and env "VKT_SCALE", so a line "scale = 3"
  // matches. A name with no entry matches only itself, ignoring case.
  explicit Names(std::string_view name) {
    if (const Entry* entry = find(name)) {
      key = entry->key;
      env = entry->env;
    } else {
      key = name;
    }
  }
  bool match(std::string_view line_key) const {
    return equals_ignoring_case(key, line_key) ||
           (!env.empty() && equals_ignoring_case(env, line_key));
  }
  std::string_view key;
  std::string_view env;
};

bool is_size(std::string_view name) {
  return equals_ignoring_case(name, "size");
}

// Empty values are passed over, so "width =" followed by "width = 1280" yields "1280". The
// returned view points into text.
std::optional<std::string_view> first_value(std::string_view text, const Names& names) {
  Lines lines(text);
  while (auto line = lines.next()) {
    auto parsed = parse_line(line->bytes);
    if (parsed && !parsed->value.empty() && names.match(parsed->key)) return parsed->value;
  }
  return std::nullopt;
}

// Only ASCII letters, digits and underscores are accepted, so a name can't carry '=', blanks or
// comment marks into the written line.
bool valid_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Quotes keep a comment mark from cutting the value, and keep leading or trailing blanks that
// parse_line's trim would otherwise drop.
bool needs_quotes(std::string_view value) {
  if (value.find_first_of(";#\"") != std::string_view::npos) return true;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return !value.empty() && (blank(value.front()) || blank(value.back()));
}

// Example: ("scale", "3") gives "scale = 3", a value holding ';' is written inside double quotes,
// and an empty value gives "scale =", which reads back as empty.
std::string setting_line(std::string_view key, std::string_view value) {
  std::string line(key);
  if (value.empty()) return line + " =";
  line += " = ";
  if (needs_quotes(value)) {
    line += '"';
    line += value;
    line += '"';
  } else {
    line += value;
  }
  return line;
}

// The new line uses the table key, so editing "VKT_SCALE" writes "scale = ...". Example: "a = 1\nx
// = 2\nx = 3\n" with x set to 5 gives "a = 1\nx = 5\n": the first match is replaced and the later
// one is dropped.
std::string edit_one(std::string_view text, std::string_view name, std::string_view value) {
  Names names(name);
  std::string new_line = setting_line(names.key, value);

  std::size_t first_lf = text.find('\n');
  // New and appended lines copy the first line's ending, so a CRLF text stays CRLF; a text with no
  // line feed gets "\n".
  std::string_view ending =
      first_lf != std::string_view::npos && first_lf > 0 && text[first_lf - 1] == '\r' ? "\r\n"
                                                                                       : "\n";
  std::string out;
  out.reserve(text.size() + new_line.size() + 2);
  bool replaced = false;
  std::size_t copied = 0;  // text before this offset is in `out` or dropped
  Lines lines(text);
  while (auto line = lines.next()) {
    auto parsed = parse_line(line->bytes);
    if (!parsed || !names.match(parsed->key)) continue;
    out.append(text.substr(copied, line->start - copied));
    if (!replaced) {
      if (line->start == 0 && line->bytes.starts_with(kByteOrderMark)) out += kByteOrderMark;
      out += new_line;
      // A match on a last line that has no ending still gets one, so text after it can't join the
      // line.
      out += line->ending.empty() ? ending : line->ending;
      replaced = true;
    }
    copied = line->start + line->bytes.size() + line->ending.size();
  }
  out.append(text.substr(copied));
  if (!replaced) {
    // When the last line has no line feed, it is ended first so that the appended setting doesn't
    // run onto it.
    if (!out.empty() && out.back() != '\n') out += ending;
    out += new_line;
    out += ending;
  }
  return out;
}

}  // namespace

fs::path settings_path(const fs::path& data_dir) {
  // The variable's text is used as given, including "none" or "0", which settings_off then reads
  // as settings turned off.
  if (auto value = platform::get_env("VKT_SETTINGS")) return path_from_utf8(*value);
  return data_dir / "vkt.ini";
}

bool settings_off(const fs::path& path) {
  std::string text = utf8_of(path);
  // The whole path text is compared, so "none.ini" or "./0" does not turn settings off.
  return text == "0" || equals_ignoring_case(text, "none");
}

std::optional<std::string> read_for_display(const fs::path& path) {
  if (settings_off(path)) return std::nullopt;
  auto bytes = platform::read_file(path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// Examples: "  Scale = 3  # big" gives ("Scale", "3"); `p = "a;b" x` gives "a;b", and text after
// the closing quote is ignored; "a=b#c" keeps "b#c" because no blank comes before '#'; "k = ;c"
// gives an empty value. An opening quote that is never closed is kept in the value.
std::optional<ParsedLine> parse_line(std::string_view line) {
  if (line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
  line = trim_line_space(line);
  if (line.empty() || line.front() == '#' || line.front() == ';' || line.front() == '[') {
    return std::nullopt;
  }
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string_view key = trim_line_space(line.substr(0, eq));
  if (key.empty()) return std::nullopt;
  std::string_view value = trim_line_space(line.substr(eq + 1));
  if (value.starts_with('"')) {
    std::size_t close = value.find('"', 1);
    if (close != std::string_view::npos) return ParsedLine{key, value.substr(1, close - 1)};
  }
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if ((c == '#' || c == ';') && (i == 0 || value[i - 1] == ' ' || value[i - 1] == '\t')) {
      value = trim_line_space(value.substr(0, i));
      break;
    }
  }
  return ParsedLine{key, value};
}

std::optional<std::string> raw_value(std::string_view text, std::string_view name) {
  // Size has no line of its own. Example: only "width = 1280" gives "1280x672" through height's
  // fallback; a width of "monitor" gives "monitor" whatever the height; with neither line the
  // result is nothing.
  if (is_size(name)) {
    auto width = first_value(text, Names("width"));
    auto height = first_value(text, Names("height"));
    if (!width && !height) return std::nullopt;
    std::string w = valid_utf8(width.value_or(find("width")->fallback));
    if (equals_ignoring_case(w, "monitor")) return std::string("monitor");
    return w + "x" + valid_utf8(height.value_or(find("height")->fallback));
  }
  auto value = first_value(text, Names(name));
  if (!value) return std::nullopt;
  return valid_utf8(*value);
}

// No text and no matching line both reach effective_value with nothing read, which gives a known
// entry its default.
std::string effective_value_in(std::optional<std::string_view> text, std::string_view name) {
  if (!text) return effective_value(name, std::nullopt);
  auto raw = raw_value(*text, name);
  if (!raw) return effective_value(name, std::nullopt);
  return effective_value(name, std::string_view(*raw));
}

std::vector<Value> effective_values(std::optional<std::string_view> text) {
  std::vector<Value> values;
  values.reserve(table().size());
  for (const Entry& entry : table())
    values.push_back({entry.key, effective_value_in(text, entry.key)});
  return values;
}

// The variable wins only when it is set to valid UTF-8. A file that is off or unreadable is read
// as empty text, which matches no line and so gives the default.
std::string launcher_setting(const fs::path& data_dir, std::string_view name) {
  if (const Entry* entry = find(name); entry != nullptr && !entry->env.empty()) {
    auto value = platform::get_env(std::string(entry->env).c_str());
    if (value && is_valid_utf8(*value)) return std::move(*value);
  }
  auto text = read_for_display(settings_path(data_dir));
  return effective_value_in(text.value_or(std::string()), name);
}

std::optional<std::string> value_problem(std::string_view value) {
  // A line ends at its line break, a quoted value at its next double quote, and every path the
  // system is given ends at a NUL: the value would read back as another text.
  if (value.find_first_of("\r\n") != std::string_view::npos) {
    return "a value can't hold a line break";
  }
  if (value.find('"') != std::string_view::npos) return "a value can't hold a double quote (\")";
  if (value.find('\0') != std::string_view::npos) return "a value can't hold a NUL character";
  return std::nullopt;
}

std::expected<std::string, std::string> edit(std::string_view text, std::string_view name,
                                             std::string_view value) {
  if (name.size() > kMaxNameSize) {
    return std::unexpected("not a setting: a name longer than " + std::to_string(kMaxNameSize) +
                           " bytes");
  }
  if (value.size() > kMaxValueSize) {
    return std::unexpected("the value of " + std::string(name) + " is longer than " +
                           std::to_string(kMaxValueSize) + " bytes");
  }
  // A value with a line break would write a line of its own into the file: it is no setting's
  // value, and is refused as a bad name is.
  if (!valid_name(name) || value.find_first_of("\r\n") != std::string_view::npos) {
    return std::unexpected("not a setting: " + std::string(name));
  }
  if (auto problem = value_problem(value)) return std::unexpected(*problem);
  // Every setting except size edits one line; size is split into separate width and height lines.
  if (!is_size(name)) return edit_one(text, name, value);
  if (equals_ignoring_case(value, "monitor")) {
    return edit_one(edit_one(text, "width", "monitor"), "height", "monitor");
  }
  // The split is at the first 'x' or 'X'. Example: "1280 x 720" writes width "1280" and height
  // "720" after trimming; the halves are not checked as numbers, and "x" alone writes two empty
  // values.
  std::size_t x = value.find_first_of("xX");
  if (x == std::string_view::npos) {
    return std::unexpected("not a window size: " + std::string(value));
  }
  std::string with_width = edit_one(text, "width", trim_white_space(value.substr(0, x)));
  return edit_one(with_width, "height", trim_white_space(value.substr(x + 1)));
}

}  // namespace vkt::settings
