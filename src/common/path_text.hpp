// Paths as UTF-8 text and back, the same on every system: on Windows a path holds UTF-16, and
// std::filesystem::path's plain std::string forms use the local code page there, not UTF-8.
// Pure functions: any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vkt {

// The path named by UTF-8 text (an environment variable's value, a JSON string, a settings value).
std::filesystem::path path_from_utf8(std::string_view text);

// The path as UTF-8 text, for messages, JSON and the settings file.
std::string utf8_of(const std::filesystem::path& path);

}  // namespace vkt
