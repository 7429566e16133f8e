// Saving one setting into the settings file safely while the game may read or write it. Every
// save in the process takes one settings lock; any thread may call these.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vkt::settings {

enum class Saved { written, off };

// Reads, edits and replaces the whole file (temporary file beside it, flushed, renamed over).
// The error is the failure's text alone (the system's description, "not a setting: ...", ...).
std::expected<Saved, std::string> save(const std::filesystem::path& path, std::string_view name,
                                       std::string_view value);

// The player's message for a save that failed with `text`: "can't save vkt.ini: " and the text.
std::string save_failure(std::string_view text);

// save() with the player's messages: "settings are off (VKT_SETTINGS)" or save_failure().
std::expected<void, std::string> save_setting(const std::filesystem::path& path,
                                              std::string_view name, std::string_view value);

// Creates the file holding the header alone when it does not exist; every failure is ignored.
void create_at_start(const std::filesystem::path& path);

}  // namespace vkt::settings
