// launcher.log in the data folder: one dated line per update-check or install failure, kept
// under about 256 KiB. Any thread; lines are appended whole, no lock orders them.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace vkt::update {

// "YYYY-MM-DD HH:MM:SS <version> <text>\n" in UTC; line breaks inside the text become blanks.
std::string log_line(std::chrono::system_clock::time_point when, std::string_view text);

// Adds one line for now. A log over 262144 bytes is first cut to its second half, starting after
// that half's first line feed. Every failure is passed over.
void append_log(const std::filesystem::path& data_dir, std::string_view text);

}  // namespace vkt::update
