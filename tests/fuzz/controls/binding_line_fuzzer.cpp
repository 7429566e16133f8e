// Any bytes read as a device's binding line give a layout that keeps every rule, and writing that
// layout and reading it back gives the same layout.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "settings/bindings.hpp"

namespace s = vkt::settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  for (int device = 0; device < s::kDeviceCount; ++device) {
    std::vector<std::string> notes;
    s::Layout layout = s::read_line(device, line, &notes);
    s::apply_menu_check(device, layout, &notes);
    if (auto broken = s::broken_rule(device, layout)) {
      std::fprintf(stderr, "device %d: %s\n", device, broken->c_str());
      std::abort();
    }
    std::string written = s::write_line(device, layout);
    notes.clear();
    if (s::read_line(device, written, &notes) != layout || !notes.empty()) {
      std::fprintf(stderr, "device %d: \"%s\" does not read back\n", device, written.c_str());
      std::abort();
    }
  }
  return 0;
}
