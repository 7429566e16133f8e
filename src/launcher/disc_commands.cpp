// pick_disc and check_disc: choosing the disc image, and the online check of its files with the
// result remembered in iso-check.txt. Both run on worker threads (Runs::worker), so a check's
// fingerprint has a thread of its own; a newer check stops an older one through
// App::disc_generation.
#include <string_view>

#include "common/path_text.hpp"
#include "disc/fingerprint.hpp"
#include "disc/verdict.hpp"
#include "launcher/bodies.hpp"
#include "launcher/iso_check.hpp"
#include "platform/file_reader.hpp"
#include "settings/ini.hpp"
#include "settings/save.hpp"

namespace vkt::bodies {

namespace {

namespace fs = std::filesystem;

// Events are thinned to one per 16 MiB, plus the first and the last.
constexpr std::uint64_t kProgressStep = 16 * 1024 * 1024;

// Whether the image at `path` holds the supported disc's files; the error is the command's.
std::expected<bool, std::string> online_check(const std::string& iso, const fs::path& data_dir,
                                              std::uint64_t generation, App& app,
                                              Services& services) {
  fs::path image = path_from_utf8(iso);  // settings hold paths as UTF-8 text
  fs::path remembered_file = data_dir / iso_check::kFileName;
  if (std::optional<std::string> stamp = iso_check::stamp(image)) {
    if (auto remembered = iso_check::read(remembered_file, *stamp)) {
      return disc::is_supported_fingerprint(remembered->digest);
    }
  }

  std::optional<std::string> stamp = iso_check::stamp(image);
  constexpr std::string_view kReadError = "The disc image couldn't be read for the online check: ";
  auto file = platform::FileReader::open(image);
  if (!file) return std::unexpected(std::string(kReadError) + file.error().message);
  auto opened = disc::image_of(*file);
  if (!opened) return std::unexpected(std::string(kReadError) + opened.error());

  std::uint64_t reported = 0;
  auto progress = [&](std::uint64_t done, std::uint64_t total) {
    if (done == 0 || done == total || done - reported >= kProgressStep) {
      reported = done;
      services.emit("disc-progress", json{{"path", iso}, {"done", done}, {"total", total}});
    }
    return app.disc_generation.load() == generation;
  };
  auto fingerprint = disc::fingerprint_disc(*opened, progress);
  if (!fingerprint) {
    switch (fingerprint.error().kind) {
      case disc::Failure::not_usable:
      case disc::Failure::not_supported_files:
        return false;
      case disc::Failure::stopped:
        return std::unexpected("replaced by a newer check");
      case disc::Failure::io_error:
        return std::unexpected(std::string(kReadError) + fingerprint.error().message);
    }
  }
  // A failed write is passed over: the next check computes again.
  if (stamp) iso_check::write(remembered_file, iso_check::line(*stamp, *fingerprint));
  return disc::is_supported_fingerprint(fingerprint->digest);
}

// The dialog's words as the page sends them in the player's language; the English ones when the
// caller sends none (a stdio client) or something that is not a short line of text.
std::string dialog_word(const json& args, const char* name, std::string_view english) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_string()) return std::string(english);
  const std::string& text = it->get_ref<const std::string&>();
  if (text.empty() || text.size() > 200 ||
      text.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos) {
    return std::string(english);
  }
  return text;
}

}  // namespace

Answer pick_disc(App& app, const json& args, Services& services) {
  std::optional<fs::path> chosen =
      services.pick_file(dialog_word(args, "title", "Choose your Velmoor Torvane (USA) disc image"),
                         dialog_word(args, "filter", "Disc images"), "iso", args);
  if (!chosen) return json(nullptr);
  std::string path = utf8_of(*chosen);
  // Refused before the image is opened: a path cut at a NUL names another file, and one the
  // settings file can't keep would be remembered as another path.
  if (std::optional<std::string> problem = settings::value_problem(path)) {
    return std::unexpected(settings::save_failure(*problem));
  }
  if (std::optional<std::string> problem = disc::disc_problem(*chosen)) {
    return std::unexpected(*problem);
  }
  auto saved = settings::save_setting(settings::settings_path(app.data_dir), "iso", path);
  if (!saved) return std::unexpected(saved.error());
  return json(path);
}

Answer check_disc(App& app, const json&, Services& services) {
  std::optional<std::string> text =
      settings::read_for_display(settings::settings_path(app.data_dir));
  std::optional<std::string> iso = text ? settings::raw_value(*text, "iso") : std::nullopt;
  if (!iso || iso->empty()) return std::unexpected("No disc image is chosen.");

  std::uint64_t generation = app.disc_generation.fetch_add(1) + 1;
  // The fingerprint may block on file reads for a long time: it runs on the worker thread the
  // host gave this command, which holds up no other call.
  std::expected<bool, std::string> usa =
      online_check(*iso, app.data_dir, generation, app, services);
  if (!usa) return std::unexpected(usa.error());
  return json{{"path", *iso}, {"usa", *usa}};
}

}  // namespace vkt::bodies
