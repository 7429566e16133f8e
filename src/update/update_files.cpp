#include "update/update_files.hpp"

#include <fstream>
#include <sstream>
#include <string_view>

namespace vkt::update {

namespace {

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
  std::ifstream file(game_dir / "update-files.txt", std::ios::binary);
  if (!file) return names;
  std::string line;
  while (std::getline(file, line)) {
    std::string_view name = trim(line);
    if (name.empty() || name == "." || name == "..") continue;
    if (name.find_first_of("/\\:") != std::string_view::npos) continue;
    names.emplace_back(name);
  }
  return names;
}

}  // namespace vkt::update
