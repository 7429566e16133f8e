// Placeholder until the settings library lands.
#include "settings/ini.hpp"
#include "settings/rider_name.hpp"
#include "settings/save.hpp"
#include "settings/table.hpp"

namespace vkt::settings {

// These definitions read nothing and hold no state: the header is empty, table() is empty, find
// matches no name, and the value readers return nothing or empty text.
const std::string_view kHeader = "";
std::span<const Entry> table() noexcept { return {}; }
const Entry* find(std::string_view) noexcept { return nullptr; }
std::optional<std::string> canonical_value(const Entry&, std::string_view) { return std::nullopt; }
std::string effective_value(std::string_view, std::optional<std::string_view>) { return {}; }
// schema_json returns an empty JSON array, and values_json returns an empty object for any text.
const std::string& schema_json() {
  static const std::string empty = "[]";
  return empty;
}
// The environment is not consulted and settings_off is never true, so the path is always
// data_dir/vkt.ini.
std::filesystem::path settings_path(const std::filesystem::path& data_dir) {
  return data_dir / "vkt.ini";
}
bool settings_off(const std::filesystem::path&) { return false; }
std::optional<std::string> read_for_display(const std::filesystem::path&) { return std::nullopt; }
std::optional<ParsedLine> parse_line(std::string_view) { return std::nullopt; }
std::optional<std::string> raw_value(std::string_view, std::string_view) { return std::nullopt; }
std::string effective_value_in(std::optional<std::string_view>, std::string_view) { return {}; }
std::string values_json(std::optional<std::string_view>) { return "{}"; }
std::string launcher_setting(const std::filesystem::path&, std::string_view) { return {}; }
// edit, save and save_setting each fail with the bare text "not built", and save_setting does not
// add save_failure's wording.
std::expected<std::string, std::string> edit(std::string_view, std::string_view,
                                             std::string_view) {
  return std::unexpected("not built");
}
std::expected<Saved, std::string> save(const std::filesystem::path&, std::string_view,
                                       std::string_view) {
  return std::unexpected("not built");
}
std::expected<void, std::string> save_setting(const std::filesystem::path&, std::string_view,
                                              std::string_view) {
  return std::unexpected("not built");
}
// create_at_start creates no file, and clean_rider_name returns an empty name for any input.
void create_at_start(const std::filesystem::path&) {}
std::string clean_rider_name(std::string_view) { return {}; }

}  // namespace vkt::settings
