// The release table: other releases of the game that the port does not play yet, matched by
// their boot file, and the link to the page about them. Pure functions over text: any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vkt::disc {

// The table as the program holds it (the same text as the game's).
std::string_view release_table() noexcept;

// The boot file name's ASCII letters and digits, letters upper-cased: QVPS_260.93 -> QVPS26093.
std::string boot_file_key(std::string_view boot_file);

struct Release {
  std::string boot_file;
  std::string description;
};

// The first entry of the table whose boot file has the key `key`.
std::optional<Release> find_release(std::string_view table, std::string_view key);

// The first argument of the first OTHER_RELEASES_MORE line; empty when there is none.
std::string releases_link(std::string_view table);

}  // namespace vkt::disc
