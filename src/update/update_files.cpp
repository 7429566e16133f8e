#include "update/update_files.hpp"

#include <string_view>

#include "platform/files.hpp"

namespace vkt::update {

namespace {

// Far more names than any release installs; a longer file is not one we wrote.
constexpr std::size_t kReadLimit = 16 * 1024 * 1024;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_space(text.back()))
    text.remove_suffix(1);
  return text;
}

}  // namespace

std::vector<std::string> read_update_files(const std::filesystem::path& game_dir) {
  std::vector<std::string> names;
  auto text = platform::read_file(game_dir / "update-files.txt", kReadLimit);
  if (!text) return names;
  std::string_view rest = *text;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view name = trim(rest.substr(0, end));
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
