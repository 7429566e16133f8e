// pick_disc and check_disc through the real stdio host: the file dialog's answer, the saved `iso`,
// the online check with its events, iso-check.txt, and a newer check replacing an older one.
// Both this program and the launcher it runs hold the reference disc as the supported one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "disc/supported_disc.hpp"
#include "disc_images.hpp"
#include "support/stdio_client.hpp"
#include "support/temp_dir.hpp"

namespace vkt::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The stamp of an image as the game reads it: size and last-write time in ns since 1970.
std::string stamp_of(const fs::path& image) {
  // Reads the nanosecond part of the last-write time through stat. For example, a 4096-byte file
  // written one second after 1970 gives files:4096:1000000000:, whose trailing colon leads into
  // the rest of the remembered line.
  struct stat info {};
  if (::stat(image.c_str(), &info) != 0) throw std::runtime_error("stat failed");
  long long ns = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
  return "files:" + std::to_string(info.st_size) + ":" + std::to_string(ns) + ":";
}

// Gathers the payload of every disc-progress event among the lines the host has sent so far,
// ignoring answers.
std::vector<json> progress_events(StdioHost& host) {
  std::vector<json> events;
  for (const json& line : host.lines()) {
    if (line.contains("event") && line["event"] == "disc-progress")
      events.push_back(line["payload"]);
  }
  return events;
}

// A game folder whose settings file names `iso`, with a host started on it.
struct Folder {
  TempDir dir;
  fs::path image;
  // An empty source leaves no image at the named path, which is how the missing-file failure is
  // made. ini_extra is appended after the iso line.
  explicit Folder(const fs::path& source, std::string_view ini_extra = "") {
    image = dir / "disc image.iso";
    if (!source.empty()) fs::copy_file(source, image);
    write_file(dir / "vkt.ini",
               "; settings\niso = " + image.string() + "\n" + std::string(ini_extra));
  }
  fs::path remembered() const { return dir / "iso-check.txt"; }
};

// The rest of the remembered line for the supported disc: its digest, the count of known files,
// and an empty last field before the newline.
const std::string& supported_line_tail() {
  static const std::string tail = std::string(disc::expected_fingerprint()) + ":" +
                                  std::to_string(disc::known_files().size()) + ":\n";
  return tail;
}

TEST(CheckDisc, ComputesOnceThenAnswersFromTheRememberedLine) {
  Folder folder(reference_image());
  {
    StdioHost host({.game_dir = folder.dir.path(), .program = VKT_REFERENCE_LAUNCHER});
    json answer = host.request("check_disc");
    ASSERT_EQ(answer["ok"], true) << answer;
    // The first check reads the image and answers with its path and whether it is the USA disc.
    EXPECT_EQ(answer["value"], (json{{"path", folder.image.string()}, {"usa", true}}));
    // Less than 16 MiB of files: one event at 0 and one at the total.
    std::vector<json> events = progress_events(host);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["path"], folder.image.string());
    EXPECT_EQ(events[0]["done"], 0);
    EXPECT_EQ(events[1]["done"], events[1]["total"]);
    EXPECT_GT(events[1]["total"].get<std::uint64_t>(), 6000000u);
  }
  // After the first host ends, iso-check.txt holds the image's stamp followed by the supported
  // tail.
  EXPECT_EQ(read_file(folder.remembered()), stamp_of(folder.image) + supported_line_tail());

  {
    StdioHost host({.game_dir = folder.dir.path(), .program = VKT_REFERENCE_LAUNCHER});
    json answer = host.request("check_disc");
    EXPECT_EQ(answer["value"]["usa"], true);
    // With the line in place, the second host answers without reading the image, so it sends no
    // progress events.
    EXPECT_TRUE(progress_events(host).empty());
  }

  // A new last-write time is another image: read again, remembered again.
  fs::last_write_time(folder.image, fs::last_write_time(folder.image) + 3s);
  StdioHost host({.game_dir = folder.dir.path(), .program = VKT_REFERENCE_LAUNCHER});
  EXPECT_EQ(host.request("check_disc")["value"]["usa"], true);
  EXPECT_EQ(progress_events(host).size(), 2u);
  EXPECT_EQ(read_file(folder.remembered()), stamp_of(folder.image) + supported_line_tail());
}

TEST(CheckDisc, RememberedLinesThatAreUsedAndLinesThatAreNot) {
  const std::string good(disc::expected_fingerprint());
  std::string upper = good;
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string other(64, 'a');
  struct Case {
    std::string_view name;
    std::string after_stamp;  // the line's rest after the image's own stamp
    bool used;
    bool usa;
  };
  // Used means the line is trusted: no progress events, and the file is left as written. Otherwise
  // the image is read again and the line is rewritten with the supported tail. The usa answer
  // follows the line's digest, so another digest gives false even for the reference image. The
  // last row's count is 2 to the 64th, one past the largest 64-bit value.
  const Case cases[] = {
      {"the supported digest", good + ":15:\n", true, true},
      {"upper-case digits", upper + ":15:\r\n", true, true},
      {"another digest, colons in the first unknown file", other + ":3:DATA/A:B:C.BIN\n", true,
       false},
      {"no first unknown part at all", good + ":15", true, true},
      {"63 digits", good.substr(1) + ":15:\n", false, true},
      {"a count of 12a", good + ":12a:\n", false, true},
      {"no count", good + "\n", false, true},
      {"a count beyond 64 bits", good + ":18446744073709551616:\n", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder(reference_image());
    const std::string written = stamp_of(folder.image) + c.after_stamp;
    write_file(folder.remembered(), written);
    StdioHost host({.game_dir = folder.dir.path(), .program = VKT_REFERENCE_LAUNCHER});
    json answer = host.request("check_disc");
    ASSERT_EQ(answer["ok"], true) << answer;
    EXPECT_EQ(answer["value"]["usa"], c.usa);
    EXPECT_EQ(progress_events(host).empty(), c.used);
    EXPECT_EQ(read_file(folder.remembered()),
              c.used ? written : stamp_of(folder.image) + supported_line_tail());
  }

  // A line for another image's stamp, or a file that is not UTF-8, is passed over.
  for (bool same_stamp : {false, true}) {
    SCOPED_TRACE(same_stamp);
    Folder folder(reference_image());
    // The same-stamp line holds the byte 0xff, which is not UTF-8. The other line's stamp can't
    // match the image.
    write_file(folder.remembered(), same_stamp ? stamp_of(folder.image) + good + ":15:\xff\n"
                                               : "files:1:2:" + good + ":15:\n");
    StdioHost host({.game_dir = folder.dir.path(), .program = VKT_REFERENCE_LAUNCHER});
    EXPECT_EQ(host.request("check_disc")["value"]["usa"], true);
    EXPECT_FALSE(progress_events(host).empty());
  }
}

TEST(CheckDisc, ImageWrittenBefore1970IsNeverRemembered) {
  Folder folder(reference_image());
  // A last-write time in 1969 is before 1970, so the nanosecond count would be negative. Both
  // rounds read the image and no line is written.
  fs::last_write_time(folder.image, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(
                                        std::chrono::sys_days{std::chrono::year{1969} / 7 / 20})));
  for (int round = 0; round < 2; ++round) {
    StdioHost host({.game_dir = folder.dir.path(), .program = VKT_REFERENCE_LAUNCHER});
    EXPECT_EQ(host.request("check_disc")["value"]["usa"], true);
    EXPECT_EQ(progress_events(host).size(), 2u);
    EXPECT_FALSE(fs::exists(folder.remembered()));
  }
}

TEST(CheckDisc, ImagesThatAreNotTheSupportedDisc) {
  TempDir source;
  // A small image holding only SYSTEM.CNF, booting a different code than the reference disc.
  xorriso_image({{"SYSTEM.CNF", "BOOT2 = cdrom0:\\QVES_518.70;1\r\n"}}, source / "eu.iso");
  write_file(source / "notes.iso", "not a disc image at all");

  Folder eu(source / "eu.iso");
  {
    StdioHost host({.game_dir = eu.dir.path(), .program = VKT_REFERENCE_LAUNCHER});
    EXPECT_EQ(host.request("check_disc")["value"]["usa"], false);
  }
  std::string line = read_file(eu.remembered());
  EXPECT_TRUE(line.starts_with(stamp_of(eu.image))) << line;
  // A line is still kept for a readable disc that isn't supported, ending with count 1 and
  // SYSTEM.CNF as the last field.
  EXPECT_TRUE(line.ends_with(":1:SYSTEM.CNF\n")) << line;

  Folder notes(source / "notes.iso");
  StdioHost host({.game_dir = notes.dir.path(), .program = VKT_REFERENCE_LAUNCHER});
  EXPECT_EQ(host.request("check_disc")["value"]["usa"], false);
  // A file that isn't a disc image answers false and leaves no line.
  EXPECT_FALSE(fs::exists(notes.remembered()));
}

TEST(CheckDisc, Failures) {
  {
    TempDir dir;
    // An empty iso value counts as no disc chosen.
    write_file(dir / "vkt.ini", "iso =\n");
    StdioHost host({.game_dir = dir.path(), .program = VKT_REFERENCE_LAUNCHER});
    EXPECT_EQ(host.request("check_disc")["error"], "No disc image is chosen.");
  }
  Folder gone({});
  StdioHost host({.game_dir = gone.dir.path(), .program = VKT_REFERENCE_LAUNCHER});
  // The error for the missing image ends with the system's text for the failed open.
  EXPECT_EQ(host.request("check_disc")["error"],
            "The disc image couldn't be read for the online check: No such file or directory");
}

TEST(CheckDisc, NewerCheckReplacesAnOlderOne) {
  // 512 MiB of one sparse file: long enough to be still running when the second check comes.
  TempDir dir;
  fs::path big = dir / "big.iso";
  // The image holds 40 sectors of volume data ahead of one file of kFileSectors sectors.
  constexpr std::uint32_t kFileSectors = 512 * 1024 * 1024 / kSector;
  HandImage image;
  image.volume(18, kSector, 40 + kFileSectors);
  image.directory(18, {{"BIG.BIN;1", 40, kFileSectors * kSector}}, 18);
  write_file(big, image.bytes);
  // Grows the file to its full size without writing the file's data, so it stays sparse while the
  // check reads 512 MiB.
  fs::resize_file(big, std::uint64_t{40 + kFileSectors} * kSector);
  write_file(dir / "vkt.ini", "iso = " + big.string() + "\n");

  StdioHost host({.game_dir = dir.path(), .program = VKT_REFERENCE_LAUNCHER});
  int older = host.call("check_disc");
  // The first event reports done 0 and a later one reports more than 0, so the older check is
  // still reading when the newer call arrives.
  EXPECT_EQ(host.event("disc-progress")["payload"]["done"], 0);
  EXPECT_GT(host.event("disc-progress")["payload"]["done"], 0);
  int newer = host.call("check_disc");
  json older_answer = host.answer(older, 60s);
  // The older call ends with this error rather than a result. The newer one finishes and writes
  // its line.
  EXPECT_EQ(older_answer["error"], "replaced by a newer check") << older_answer;
  json newer_answer = host.answer(newer, 60s);
  EXPECT_EQ(newer_answer["value"], (json{{"path", big.string()}, {"usa", false}}));
  EXPECT_TRUE(read_file(dir / "iso-check.txt").starts_with(stamp_of(big)));
}

TEST(PickDisc, SavesOnlyAnImageThatPasses) {
  TempDir source;
  xorriso_image({{"SYSTEM.CNF", "BOOT2 = cdrom0:\\QVES_518.70;1\r\n"}}, source / "eu.iso");
  Folder folder(reference_image(), "window = windowed\n");
  const std::string before = read_file(folder.dir / "vkt.ini");
  StdioHost host({.game_dir = folder.dir.path(), .program = VKT_REFERENCE_LAUNCHER});

  // A readable disc that isn't the USA one is refused with a message naming it.
  json refused = host.request("pick_disc", {{"path", (source / "eu.iso").string()}});
  ASSERT_EQ(refused["ok"], false);
  EXPECT_TRUE(refused["error"].get<std::string>().starts_with(
      "This is the European disc (QVES-51870). Velmoor Quenra needs the USA disc"));
  EXPECT_EQ(host.request("pick_disc", {{"path", (source / "gone.iso").string()}})["error"],
            "The file isn't there any more.");
  EXPECT_EQ(read_file(folder.dir / "vkt.ini"), before);

  // With no path, the answer is null and the settings file stays as it was.
  EXPECT_EQ(host.request("pick_disc")["value"], nullptr);
  EXPECT_EQ(read_file(folder.dir / "vkt.ini"), before);

  fs::path chosen = source / "my disc.iso";
  fs::copy_file(reference_image(), chosen);
  // A passing image replaces the old iso line in place, keeping the lines around it.
  EXPECT_EQ(host.request("pick_disc", {{"path", chosen.string()}})["value"], chosen.string());
  EXPECT_EQ(read_file(folder.dir / "vkt.ini"),
            "; settings\niso = " + chosen.string() + "\nwindow = windowed\n");
}

}  // namespace
}  // namespace vkt::test
