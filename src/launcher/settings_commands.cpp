// The settings commands: the schema the Settings page is drawn from, saving one setting, and
// cleaning a typed rider name.
#include "launcher/bodies.hpp"
#include "launcher/settings_json.hpp"
#include "settings/ini.hpp"
#include "settings/rider_name.hpp"
#include "settings/save.hpp"

namespace vkt::bodies {

Answer settings_schema(App&, const json&, Services&) {
  return schema_json();
}

Answer save_setting(App& app, const json& args, Services&) {
  const auto& key = args.at("key").get_ref<const std::string&>();
  const auto& value = args.at("value").get_ref<const std::string&>();
  auto saved = settings::save_setting(settings::settings_path(app.data_dir), key, value);
  if (!saved) return std::unexpected(std::move(saved.error()));
  return nullptr;
}

Answer rider_name(App&, const json& args, Services&) {
  return settings::clean_rider_name(args.at("text").get_ref<const std::string&>());
}

}  // namespace vkt::bodies
