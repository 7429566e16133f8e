/*
 * Converts between UTF-8 text and paths by reinterpreting the bytes as char8_t and back, so
 * std::filesystem converts them on each system.
 */
#include "common/path_text.hpp"

namespace vkt {

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string utf8_of(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace vkt
