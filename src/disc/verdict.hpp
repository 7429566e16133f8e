// The quick disc image check: whether a file is the supported disc, and the player's sentence
// when it is not. Pure functions over the image file; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vkt::disc {

// Nothing when the image is the supported disc and holds its whole volume, else one sentence.
std::optional<std::string> disc_problem(const std::filesystem::path& image);

}  // namespace vkt::disc
