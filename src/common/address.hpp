// Whether a web address lies under another, for the addresses the launcher accepts from outside
// (the backup's download and page, the page's links). Pure functions: any thread.
#pragma once

#include <string_view>

namespace vkt {

// The address begins with `base` exactly, continues past it only at a path, query or fragment
// (when `base` does not end with "/" itself), and what follows holds no "..", "%2e" in any
// letter case, or "\", so that it can't climb out of `base` once a server or browser reads it.
bool address_lies_under(std::string_view address, std::string_view base);

}  // namespace vkt
