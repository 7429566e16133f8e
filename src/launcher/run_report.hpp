// What the game's log vkt.log says about its last run: the resolution scale it drew at and
// whether it had no graphics acceleration. Read afresh on every call; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace vkt {

struct Scale {
  std::uint32_t used = 0;
  std::string asked;  // decimal digits, or "window"
  std::uint32_t limit = 0;
  std::optional<std::string> reason;  // "memory", "texture", or none

  bool operator==(const Scale&) const = default;
};

struct RunReport {
  std::optional<Scale> scale;
  bool software_gpu = false;
};

// One scale line's bytes (its line ending may be included), or nothing when it is not one.
std::optional<Scale> parse_scale_line(std::string_view line);

// Whether one line's bytes are a software adapter line.
bool is_software_adapter_line(std::string_view line) noexcept;

// Reads data folder/vkt.log; a missing or unreadable log gives no scale and false.
RunReport read_run_report(const std::filesystem::path& data_dir);

// The snapshot's `scale`: an object with used, asked, limit and reason, or null.
json scale_json(const std::optional<Scale>& scale);

}  // namespace vkt
