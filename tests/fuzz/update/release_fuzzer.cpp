// Any text an update source may answer: read as a GitHub release or a manifest (a latest.json
// asset answers with the same text), for each platform. A release that comes out is sound.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/release.hpp"
#include "update/version.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  vkt::update::parse_version(text);
  vkt::update::resolve_download(text, "https://h.test/v1/latest?x=1");
  vkt::update::resolve_download("files/a.zip", text);

  vkt::json answer = vkt::json::parse(text, nullptr, false);
  if (answer.is_discarded()) return 0;
  vkt::update::Sources sources;
  auto same_text = [&](const std::string&) -> std::expected<vkt::json, vkt::update::FetchFailure> {
    return answer;
  };
  for (std::string_view platform : {"win", "linux", "linux-appimage"}) {
    auto found = vkt::update::read_release(answer, "https://h.test/v1/latest?x=1", platform,
                                           sources, same_text);
    if (found && *found && !vkt::update::release_is_sound(**found)) std::abort();
    if (!found && found.error().detail.empty()) std::abort();
  }
  return 0;
}
