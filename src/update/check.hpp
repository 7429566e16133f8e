// The update check: the player's own source, else GitHub and then the backup, with the player's
// sentence for a failure and a launcher log line with its details. Any thread; blocks.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "update/release.hpp"

namespace vkt::update {

using Found = std::expected<std::optional<Release>, std::string>;

// Reads the setting update_url (VKT_UPDATE_URL first) and checks the sources it calls for.
Found find_latest_release(const std::filesystem::path& data_dir, std::string_view platform,
                          const Sources& sources = {});

// The same with the own source given: empty means GitHub, then the backup. Every source is still
// asked at every check, with the ETag of its last good answer kept in the data folder
// (answer_cache.hpp).
Found find_latest_release_from(std::string_view own_source, const std::filesystem::path& data_dir,
                               std::string_view platform, const Sources& sources = {});

// The player's sentences, each ending "You can still play <version>.".
std::string one_source_sentence(const FetchFailure& failure);
std::string two_source_sentence(const FetchFailure& github, const FetchFailure& backup);

}  // namespace vkt::update
