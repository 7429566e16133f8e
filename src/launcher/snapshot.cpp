#include <mutex>

#include "build_info.hpp"
#include "common/path_text.hpp"
#include "disc/verdict.hpp"
#include "launcher/bodies.hpp"
#include "launcher/game.hpp"
#include "launcher/play_time.hpp"
#include "launcher/run_report.hpp"
#include "launcher/sentences.hpp"
#include "launcher/settings_json.hpp"
#include "settings/ini.hpp"

namespace vkt::bodies {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCaps[] = {"window",         "pc-settings", "bindings",  "server",
                                      "install-update", "patch-notes", "close-game"};

// A folder holds something when listing it yields a first entry.
bool holds_something(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  return !ec && it != fs::directory_iterator();
}

std::optional<std::string> nonempty(std::optional<std::string> value) {
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace

Answer snapshot(App& app, const json&, Services&) {
  std::optional<std::string> text =
      settings::read_for_display(settings::settings_path(app.data_dir));
  std::optional<std::string_view> text_view;
  if (text) text_view = *text;
  json values = values_json(text_view);

  json disc_problem = nullptr;
  std::optional<std::string> iso;
  if (text) iso = nonempty(settings::raw_value(*text, "iso"));
  if (iso) {
    if (auto problem = disc::disc_problem(path_from_utf8(*iso))) disc_problem = *problem;
  }

  // A relative folder is the game's, whose working folder is the data folder.
  std::optional<std::string> pack;
  if (text) pack = nonempty(settings::raw_value(*text, "texture_pack"));
  fs::path pack_dir = pack ? app.data_dir / path_from_utf8(*pack)
                           : app.data_dir / "textures" / "QVUS-40418" / "replacements";
  bool texture_pack = holds_something(pack_dir);

  std::error_code ec;
  bool game_found = fs::is_regular_file(app.game_dir / "vkt.exe", ec);

  bool running = false;
  std::uint64_t played = 0;
  RunReport report;
  {
    // Held while the play time and the log are read, so a run's end is seen whole.
    std::lock_guard lock(app.game_mutex);
    running = app.game.has_value();
    played = read_play_time(app.data_dir);
    report = read_run_report(app.data_dir);
  }

  json out = json::object();
  out["version"] = build::version;
  out["caps"] = json::array();
  for (std::string_view cap : kCaps)
    out["caps"].push_back(cap);
  out["native_window_controls"] = false;
  out["settings"] = std::move(values);
  out["game_found"] = game_found;
  out["running"] = running;
  out["disc_problem"] = std::move(disc_problem);
  out["texture_pack"] = texture_pack;
  out["played"] = played;
  out["scale"] = scale_json(report.scale);
  out["software_gpu"] = report.software_gpu;
  // The project's page this build was made for: the page's Help and release links lie under it.
  out["project"] = std::string(build::github_web) + "/" + std::string(build::github_repo);
  // The disc problem's coded form, which the page shows in the player's language.
  std::optional<json> coded = out["disc_problem"].is_string()
                                  ? coded_form(out["disc_problem"].get<std::string>())
                                  : std::nullopt;
  out["disc_problem_code"] = coded ? std::move(*coded) : json(nullptr);
  return out;
}

}  // namespace vkt::bodies
