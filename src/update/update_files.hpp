// update-files.txt in the game folder: the names of the files that updates installed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vkt::update {

// The names in file order. A missing or unreadable file is an empty list; lines are trimmed, and
// empty lines, ".", ".." and lines holding "/", "\" or ":" are passed over.
std::vector<std::string> read_update_files(const std::filesystem::path& game_dir);

}  // namespace vkt::update
