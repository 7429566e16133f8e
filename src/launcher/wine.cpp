#include "launcher/wine.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/env.hpp"
#include "platform/file_reader.hpp"

namespace vkt {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotFound =
    "it is a Windows program and Wine was not found; install Wine or set VKT_WINE";

// An executable file of that path (a link to one counts).
bool is_program(const fs::path& path) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  if (ec || !fs::is_regular_file(status)) return false;
  constexpr auto any_exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  return (status.permissions() & any_exec) != fs::perms::none;
}

// `wine` in the first folder of PATH that holds it as a program. Empty and relative entries
// are passed over: they name folders under whatever working folder the launcher was given,
// and a program found there is not the player's Wine.
std::optional<fs::path> wine_on_path() {
  std::string list = platform::get_env("PATH").value_or("");
  for (std::size_t start = 0;;) {
    std::size_t colon = list.find(':', start);
    fs::path folder = list.substr(start, colon == std::string::npos ? colon : colon - start);
    if (folder.is_absolute() && is_program(folder / "wine")) return folder / "wine";
    if (colon == std::string::npos) return std::nullopt;
    start = colon + 1;
  }
}

}  // namespace

bool is_windows_program(const fs::path& file) {
  auto in = platform::FileReader::open(file);
  if (!in) return false;
  std::array<std::byte, 64> header{};
  if (in->read_at(0, header) != header.size()) return false;
  if (header[0] != std::byte{'M'} || header[1] != std::byte{'Z'}) return false;
  // The offset of the PE header, a little-endian 32-bit number at 0x3C.
  std::uint32_t offset = 0;
  for (int i = 3; i >= 0; --i)
    offset = (offset << 8) | std::to_integer<std::uint32_t>(header[0x3C + i]);
  std::array<std::byte, 4> signature{};
  if (in->read_at(offset, signature) != signature.size()) return false;
  return signature ==
         std::array<std::byte, 4>{std::byte{'P'}, std::byte{'E'}, std::byte{0}, std::byte{0}};
}

bool needs_wine([[maybe_unused]] const fs::path& program) {
#ifdef _WIN32
  return false;
#else
  return is_windows_program(program);
#endif
}

std::string wine_drive_path(const fs::path& path) {
  std::string text = path.string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return path.is_absolute() ? "Z:" + text : text;
}

std::expected<platform::Child, std::string> spawn_through_wine(
    const fs::path& program, const fs::path& cwd, std::span<const platform::EnvVar> set_env,
    platform::Streams streams) {
  const std::string args[] = {program.string()};
  if (auto chosen = platform::get_env("VKT_WINE"); chosen && !chosen->empty()) {
    auto child = platform::spawn(*chosen, args, cwd, set_env, streams);
    if (!child) return std::unexpected("Wine from VKT_WINE (" + *chosen + "): " + child.error());
    return child;
  }
  std::optional<fs::path> wine = wine_on_path();
  if (!wine) return std::unexpected(std::string(kNotFound));
  auto child = platform::spawn(*wine, args, cwd, set_env, streams);
  if (!child) return std::unexpected("Wine (" + wine->string() + "): " + child.error());
  return child;
}

}  // namespace vkt
