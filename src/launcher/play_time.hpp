// The total time played, kept in data folder/saves/playtime.txt as decimal seconds. The watcher
// (its own thread), the direct start and the snapshot (window thread) call these; each call reads
// the file again, so no state is kept between them.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

namespace vkt {

// Seconds played in all, from data folder/saves/playtime.txt (0 when it can't be read).
std::uint64_t read_play_time(const std::filesystem::path& data_dir);

// Adds the whole seconds since `point` to the play time file and moves `point` forward by them.
void account_play_time(const std::filesystem::path& data_dir,
                       std::chrono::steady_clock::time_point& point,
                       std::chrono::steady_clock::time_point now);

}  // namespace vkt
