/*
 * Turns an image path into the sentence that tells the player why the image can't be used, or
 * nothing when it is the supported disc. It opens the file and hands disc_verdict a reader that
 * succeeds only on full reads. It then maps each verdict to a sentence; for another disc, the boot
 * file name is looked up in the release table to name that release.
 */
#include <array>
#include <system_error>

#include "common/text.hpp"
#include "disc/releases.hpp"
#include "disc/verdict.hpp"
#include "platform/file_reader.hpp"

namespace vkt::disc {

namespace {

// The sentence for another PlayStation 2 disc whose SYSTEM.CNF names `boot_file` (maybe empty).
std::string other_disc_sentence(const std::string& boot_file) {
  // With no boot file name from SYSTEM.CNF, only the generic sentence is left.
  if (boot_file.empty()) {
    return "It is another PlayStation 2 disc, not Velmoor Torvane (USA), QVUS-40418.";
  }
  std::string key = boot_file_key(boot_file);
  // A name with no letters or digits gives an empty key, which is not looked up.
  if (!key.empty()) {
    if (std::optional<Release> release = find_release(release_table(), key)) {
      return "This is " + release->description +
             ". Velmoor Quenra needs the USA disc (QVUS-40418) for now. More: " +
             releases_link(release_table());
    }
  }
  return "It is another PlayStation 2 disc (" + boot_file +
         "), not Velmoor Torvane (USA), QVUS-40418.";
}

}  // namespace

std::optional<std::string> disc_problem(const std::filesystem::path& image) {
  platform::FileResult<platform::FileReader> file = platform::FileReader::open(image);
  if (!file) {
    // The open failed: status tells a file that is gone from one that exists but won't open, and a
    // failing status also counts as gone.
    std::error_code ec;
    std::filesystem::file_status status = std::filesystem::status(image, ec);
    if (ec || status.type() == std::filesystem::file_type::not_found) {
      return "The file isn't there any more.";
    }
    return "The file can't be opened.";
  }
  platform::FileResult<std::uint64_t> size = file->size();
  if (!size) return "The file can't be read.";

  ReadExactly read = [&](std::uint64_t offset, void* buffer, std::size_t length) {
    auto got = file->read_at(offset, {static_cast<std::byte*>(buffer), length});
    return got && *got == length;
  };
  // Zero-filled so the name reads as empty even before disc_verdict writes it; a longer boot name
  // is cut to 31 bytes plus the terminating zero.
  std::array<char, 32> name{};
  switch (disc_verdict(read, *size, name.data(), name.size())) {
    case Verdict::supported:
      return std::nullopt;
    case Verdict::no_volume:
      return "It isn't a disc image (no ISO 9660 volume in it).";
    case Verdict::no_system_cnf:
      return "It has no SYSTEM.CNF, so it isn't a PlayStation 2 game disc.";
    case Verdict::incomplete:
      return "The disc image is incomplete: it does not hold its whole declared volume.";
    case Verdict::other_disc:
      break;
  }
  // The name comes straight off the disc, so it is made valid UTF-8 before it goes into a
  // sentence.
  return other_disc_sentence(valid_utf8(name.data()));
}

}  // namespace vkt::disc
