// The game log's line forms against any bytes: no crash, and a line ending never changes what a
// line says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "launcher/run_report.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto scale = vkt::parse_scale_line(line);
  if (scale != vkt::parse_scale_line(std::string(line) + "\r\n")) std::abort();
  if (scale) {
    if (!line.starts_with("gs native: resolution scale ")) std::abort();
    if (scale->asked.empty()) std::abort();
    (void)vkt::dump(vkt::scale_json(scale));
  }
  if (vkt::is_software_adapter_line(line) && scale) std::abort();
  return 0;
}
