/*
 * Accepts an address only when it starts with the base, leaves it only at a path, query or
 * fragment boundary, and its lowercased remainder holds no climbing sequence.
 */
#include "common/address.hpp"

#include "common/text.hpp"

namespace vkt {

bool address_lies_under(std::string_view address, std::string_view base) {
  if (!address.starts_with(base)) return false;
  std::string_view rest = address.substr(base.size());
  if (!base.ends_with('/') && !rest.empty() && rest[0] != '/' && rest[0] != '?' && rest[0] != '#') {
    return false;
  }
  std::string lower = lower_ascii(rest);
  return lower.find("..") == std::string::npos && lower.find("%2e") == std::string::npos &&
         lower.find('\\') == std::string::npos;
}

}  // namespace vkt
