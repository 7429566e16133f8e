#include "update/update_files.hpp"

#include <string_view>

#include "common/text.hpp"
#include "platform/files.hpp"

namespace vkt::update {

namespace {

// Far more names than any release installs; a longer file is not one we wrote.
constexpr std::size_t kReadLimit = 16 * 1024 * 1024;

}  // namespace

std::vector<std::string> read_update_files(const std::filesystem::path& game_dir) {
  std::vector<std::string> names;
  auto text = platform::read_file(game_dir / "update-files.txt", kReadLimit);
  if (!text) return names;
  std::string_view rest = *text;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view name = trim_ascii_space(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (name.empty() || name == "." || name == "..") continue;
    // A NUL would cut the path made of the name.
    constexpr std::string_view kNotInNames("/\\:\0", 4);
    if (name.find_first_of(kNotInNames) != std::string_view::npos) continue;
    names.emplace_back(name);
  }
  return names;
}

}  // namespace vkt::update
