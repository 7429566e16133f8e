// Release versions: reading "1.2.3" or "v1.2.3-beta.1" and deciding whether one is newer than
// the running launcher. Pure functions: any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vkt::update {

struct Version {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  bool prerelease = false;
};

// Three 32-bit decimal numbers joined by dots, after any leading "v" or "V", optionally followed
// by "-" and a pre-release part of ASCII letters, digits, "." and "-". Nothing when invalid.
std::optional<Version> parse_version(std::string_view text);

// The text parse_version reads: `text` without the white space around it. A release keeps this
// form, since its version names the package file and goes to the system's program list.
std::string_view version_text(std::string_view text);

// Whether a release of `candidate` is newer than `running`: the numbers decide, and with equal
// numbers a release beats the running pre-release. Invalid versions are never newer.
bool is_newer(std::string_view candidate, std::string_view running);

// Against this launcher's own version.
bool is_newer(std::string_view candidate);

}  // namespace vkt::update
