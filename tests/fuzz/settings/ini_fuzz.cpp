// Feeds arbitrary bytes to the settings line parser, the raw reads and the one-line edit. The
// input is a name, a value and a settings text, split at the first two NUL bytes. An edit must
// leave a text that reads back the value it wrote; a value the format cannot carry (a double
// quote) must be refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/text.hpp"
#include "settings/ini.hpp"
#include "settings/table.hpp"

namespace {

using namespace vkt::settings;
using vkt::is_valid_utf8;
using vkt::trim_white_space;
using vkt::valid_utf8;

void check(bool ok) {
  if (!ok) std::abort();
}

std::string_view take_until_nul(std::string_view& rest) {
  std::size_t nul = rest.find('\0');
  std::string_view part = rest.substr(0, nul);
  rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  return part;
}

// What a read gives back for a value that was written: nothing for the empty value.
std::optional<std::string> expected_read(std::string_view value) {
  if (value.empty()) return std::nullopt;
  return valid_utf8(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view name = take_until_nul(rest);
  std::string_view value = take_until_nul(rest);
  std::string_view text = rest;

  if (auto parsed = parse_line(text)) {
    check(!parsed->key.empty());
    check(parsed->key.data() >= text.data() &&
          parsed->value.data() + parsed->value.size() <= text.data() + text.size());
  }
  auto raw = raw_value(text, name);
  if (raw) check(!raw->empty() && is_valid_utf8(*raw));
  (void)effective_value_in(text, name);
  (void)effective_values(text);

  auto edited = edit(text, name, value);
  if (!edited) return 0;
  bool is_size = vkt::equals_ignoring_case(name, "size");
  if (!is_size) {
    check(raw_value(*edited, name) == expected_read(value));
    return 0;
  }
  if (vkt::equals_ignoring_case(value, "monitor")) {
    check(raw_value(*edited, "size") == "monitor");
    return 0;
  }
  std::size_t x = value.find_first_of("xX");
  std::string_view width = trim_white_space(value.substr(0, x));
  std::string_view height = trim_white_space(value.substr(x + 1));
  check(raw_value(*edited, "width") == expected_read(width));
  check(raw_value(*edited, "height") == expected_read(height));
  return 0;
}
