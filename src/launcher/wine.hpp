// A Windows game on Linux: recognising a Windows program and starting it through Wine. Any
// thread; nothing here keeps state.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "platform/process.hpp"

namespace vkt {

// True when the file is a Windows program: it begins with the MZ header and carries the PE
// signature where that header points. False for anything else, a missing file among them.
bool is_windows_program(const std::filesystem::path& file);

// True when this system can't run `program` itself and Wine must start it: a Windows program
// on a system other than Windows.
bool needs_wine(const std::filesystem::path& program);

// How a Windows program under Wine sees an absolute path: "Z:" and the path with backslashes
// (Wine's Z: drive is the root folder). A relative path only has its separators turned.
std::string wine_drive_path(const std::filesystem::path& path);

// Starts the Windows program `program` (an absolute path) through Wine: the program named by
// VKT_WINE when it is set and not empty, else `wine` from PATH. The Wine process is the game's
// process. The error is the player's text after "can't start vkt.exe: ".
std::expected<platform::Child, std::string> spawn_through_wine(
    const std::filesystem::path& program, const std::filesystem::path& cwd,
    std::span<const platform::EnvVar> set_env,
    platform::Streams streams = platform::Streams::inherit);

}  // namespace vkt
