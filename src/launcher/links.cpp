/*
 * Command bodies that open a link or the game folder through services.open. A url equal to one of
 * the named entries opens the build's address for that name. Any other url must lie under the
 * project's page and hold no control, space, quote, angle-bracket or backslash byte, and is then
 * opened as given.
 */
#include <algorithm>

#include "build_info.hpp"
#include "common/address.hpp"
#include "common/path_text.hpp"
#include "launcher/bodies.hpp"

namespace vkt::bodies {

namespace {

struct NamedLink {
  std::string_view name;
  std::string_view address;
};

constexpr NamedLink kNamed[] = {
    {"discord", build::discord_url},
    {"kofi", build::kofi_url},
    {"webview", build::webview_url},
};

std::string project_address() {
  return std::string(build::github_web) + "/" + std::string(build::github_repo);
}

bool refused_character(char c) {
  auto byte = static_cast<unsigned char>(c);
  // Bytes up to 32 are the control characters and space; 127 is delete.
  return byte <= 32 || byte == 127 || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\';
}

// An address on the project's own page that cannot climb out of it or smuggle in markup.
bool is_project_link(std::string_view url) {
  return address_lies_under(url, project_address()) && !std::ranges::any_of(url, refused_character);
}

}  // namespace

Answer open_link(App&, const json& args, Services& services) {
  const std::string& url = args.at("url").get_ref<const std::string&>();
  // A NUL is refused with its own message before the url could be echoed into the refusal text
  // below.
  if (url.find('\0') != std::string::npos) return std::unexpected("invalid link");

  std::string target;
  for (const NamedLink& link : kNamed) {
    // A url that matches a name skips is_project_link entirely; if several names matched, the last
    // one would win.
    if (url == link.name) target = link.address;
  }
  if (target.empty()) {
    if (!is_project_link(url)) return std::unexpected("not opening " + url);
    target = url;
  }
  if (auto opened = services.open(target); !opened) return std::unexpected(opened.error());
  return nullptr;
}

Answer open_folder(App& app, const json&, Services& services) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(app.game_dir, ec);
  // When the absolute form can't be made, the folder is opened as stored.
  if (ec) folder = app.game_dir;
  if (auto opened = services.open(utf8_of(folder)); !opened) {
    return std::unexpected(opened.error());
  }
  return nullptr;
}

}  // namespace vkt::bodies
