// The quick disc check: disc_verdict's codes and reads, and disc_problem's sentences on real
// files (hand-made images and xorriso's).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "build_info.hpp"
#include "disc/releases.hpp"
#include "disc/verdict.hpp"
#include "disc_images.hpp"
#include "support/temp_dir.hpp"

namespace vkt::test {
namespace {

namespace fs = std::filesystem;
using disc::Verdict;

// Built from the build_info fields, the same way the expected sentences end with their link.
std::string more_link() {
  return std::string(build::github_web) + "/" + std::string(build::github_repo) +
         "/wiki/Other-releases";
}

// A root directory of 17 sectors whose SYSTEM.CNF record sits in sector `cnf_sector`.
std::string long_root_image(std::uint32_t cnf_sector) {
  // The root is written with no entries and is declared 17 sectors long; SYSTEM.CNF's data goes at
  // sector 35, just past it. The record is placed at the start of root sector cnf_sector, counted
  // from 0. So 15 is the 16th sector, the last one searched, and 16 is one beyond.
  HandImage image;
  constexpr std::uint32_t kRoot = 18, kRootSectors = 17, kCnf = kRoot + kRootSectors;
  image.volume(kRoot, kRootSectors * kSector, 0);
  image.directory(kRoot, {}, kRoot);
  // Widened to 64 bits before multiplying by the sector size.
  image.put(std::uint64_t{kRoot + cnf_sector} * kSector,
            record({"SYSTEM.CNF;1", kCnf, static_cast<std::uint32_t>(kUsaCnf.size())}));
  image.put(std::uint64_t{kCnf} * kSector, kUsaCnf);
  image.declare_whole_size();
  return image.bytes;
}

std::string with_volume_type(std::string bytes, char type) {
  // Overwrites the type byte at the start of the volume descriptor in sector 16, keeping its
  // identifier.
  bytes[16 * kSector] = type;
  return bytes;
}

TEST(DiscProblem, SentenceForEachKindOfFile) {
  const std::string usa = system_cnf_image(kUsaCnf);
  const std::string more = more_link();
  struct Case {
    std::string_view name;
    std::string bytes;
    std::optional<std::string> sentence;
  };
  // A sentence of nullopt means the image raises no problem.
  const std::string no_volume = "It isn't a disc image (no ISO 9660 volume in it).";
  const std::string no_cnf = "It has no SYSTEM.CNF, so it isn't a PlayStation 2 game disc.";
  const std::string incomplete =
      "The disc image is incomplete: it does not hold its whole declared volume.";
  // 34816 bytes is 17 sectors, exactly enough to hold the descriptor sector 16, so one byte less
  // fails for its length and the zero-filled one fails for its content. The cases show that
  // SYSTEM.CNF matches in any case and with or without a version. Only the BOOT2 line decides the
  // release, a missing image byte makes it incomplete while extra bytes are fine, and a name is
  // cut to 31 characters. An invalid byte becomes the UTF-8 replacement character, and a control
  // byte ends the name.
  const Case cases[] = {
      {"the supported disc", usa, std::nullopt},
      {"shorter than the volume descriptor", std::string(34815, '\0'), no_volume},
      {"the descriptor just fits but is empty", std::string(34816, '\0'), no_volume},
      {"CD001 with another descriptor type", with_volume_type(usa, 2), no_volume},
      {"system.cnf in lower case", system_cnf_image(kUsaCnf, "system.cnf;1"), std::nullopt},
      {"SYSTEM.CNF without a version", system_cnf_image(kUsaCnf, "SYSTEM.CNF"), std::nullopt},
      {"SYSTEM.CNFX", system_cnf_image(kUsaCnf, "SYSTEM.CNFX"), no_cnf},
      {"SYSTEM.CN", system_cnf_image(kUsaCnf, "SYSTEM.CN"), no_cnf},
      {"SYSTEM.CNF in the 16th root sector", long_root_image(15), std::nullopt},
      {"SYSTEM.CNF beyond the 16th root sector", long_root_image(16), no_cnf},
      {"one byte short", usa.substr(0, usa.size() - 1), incomplete},
      {"bytes appended", usa + std::string(5000, 'x'), std::nullopt},
      {"QVUS_404.18 outside the BOOT2 line",
       system_cnf_image("BOOT2 = cdrom0:\\MAIN.ELF;1\r\nVER = QVUS_404.18\r\n"), std::nullopt},
      {"European disc", system_cnf_image("BOOT2 = cdrom0:\\QVES_518.70;1\r\n"),
       "This is the European disc (QVES-51870). Velmoor Quenra needs the USA disc (QVUS-40418) "
       "for now. More: " +
           more},
      {"Japanese disc written loosely", system_cnf_image("BOOT2 = cdrom0:\\qvps-26093;1\r\n"),
       "This is the Japanese release, Kestrun (QVPS-26093). Velmoor Quenra needs the USA disc "
       "(QVUS-40418) for now. More: " +
           more},
      {"another game", system_cnf_image("BOOT2 = cdrom0:\\SLUS_201.99;1\r\nVER = 1.01\r\n"),
       "It is another PlayStation 2 disc (SLUS_201.99), not Velmoor Torvane (USA), QVUS-40418."},
      {"a name without letters or digits", system_cnf_image("BOOT2 = cdrom0:\\_.-;1\r\n"),
       "It is another PlayStation 2 disc (_.-), not Velmoor Torvane (USA), QVUS-40418."},
      {"BOOT2 naming no device", system_cnf_image("BOOT2 = MAIN.ELF\r\n"),
       "It is another PlayStation 2 disc, not Velmoor Torvane (USA), QVUS-40418."},
      {"no BOOT2 line", system_cnf_image("VER = 1.00\r\n"),
       "It is another PlayStation 2 disc, not Velmoor Torvane (USA), QVUS-40418."},
      {"a 40-character name is cut to 31",
       system_cnf_image("BOOT2 = cdrom0:\\ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCD;1\r\n"),
       "It is another PlayStation 2 disc (ABCDEFGHIJKLMNOPQRSTUVWXYZ01234), not Velmoor Torvane "
       "(USA), QVUS-40418."},
      {"invalid UTF-8 in the name",
       system_cnf_image("BOOT2 = cdrom0:\\AB\xFF"
                        "C;1\r\n"),
       "It is another PlayStation 2 disc (AB\xEF\xBF\xBD"
       "C), not Velmoor Torvane (USA), "
       "QVUS-40418."},
      {"control bytes end the name", system_cnf_image("BOOT2 = cdrom0:\\SLES_123.45\x01more\r\n"),
       "It is another PlayStation 2 disc (SLES_123.45), not Velmoor Torvane (USA), QVUS-40418."},
  };
  TempDir dir;
  // The same path is rewritten for each case, so every case reads a fresh file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = dir / "image.iso";
    write_file(file, c.bytes);
    EXPECT_EQ(disc::disc_problem(file), c.sentence);
  }
}

TEST(DiscProblem, FilesThatCantBeRead) {
  TempDir dir;
  // A missing file and a folder give different sentences.
  EXPECT_EQ(disc::disc_problem(dir / "gone.iso"), "The file isn't there any more.");
  fs::create_directory(dir / "folder.iso");
  EXPECT_EQ(disc::disc_problem(dir / "folder.iso"), "The file can't be opened.");
}

TEST(DiscProblem, RealImagesFromXorriso) {
  TempDir dir;
  xorriso_image({{"SYSTEM.CNF", std::string(kUsaCnf)}, {"DATA/A.BIN", "a"}}, dir / "usa.iso");
  // Real images built by xorriso, one of the supported disc and one of the European disc, with the
  // reference image checked between them.
  xorriso_image({{"SYSTEM.CNF", "BOOT2 = cdrom0:\\QVES_518.70;1\r\n"}}, dir / "eu.iso");
  EXPECT_EQ(disc::disc_problem(dir / "usa.iso"), std::nullopt);
  EXPECT_EQ(disc::disc_problem(reference_image()), std::nullopt);
  EXPECT_EQ(disc::disc_problem(dir / "eu.iso"),
            "This is the European disc (QVES-51870). Velmoor Quenra needs the USA disc "
            "(QVUS-40418) for now. More: " +
                more_link());
}

// Counts the reads the verdict makes of an image held in memory.
struct CountingReader {
  // Refers to the caller's string, which must outlive the reader.
  const std::string& bytes;
  int reads = 0;
  std::uint64_t largest = 0;
  disc::ReadExactly reader() {
    return [this](std::uint64_t offset, void* buffer, std::size_t length) {
      ++reads;
      largest = std::max<std::uint64_t>(largest, length);
      // Refuses a range that runs past the end. Checking length against size minus offset, after
      // offset is known to be in range, avoids the sum wrapping.
      if (offset > bytes.size() || length > bytes.size() - offset) return false;
      std::memcpy(buffer, bytes.data() + offset, length);
      return true;
    };
  }
};

// With SYSTEM.CNF in the last root sector searched, and one beyond, the verdict uses at most 18
// reads of at most one sector each. That is room for the descriptor, sixteen root sectors and
// SYSTEM.CNF.
TEST(DiscVerdict, ReadsAtMostEighteenSectors) {
  for (std::uint32_t cnf_sector : {15u, 16u}) {
    SCOPED_TRACE(cnf_sector);
    std::string bytes = long_root_image(cnf_sector);
    CountingReader counter{bytes};
    char name[32];
    disc::disc_verdict(counter.reader(), bytes.size(), name, sizeof name);
    EXPECT_LE(counter.reads, 18);
    EXPECT_EQ(counter.largest, kSector);
  }
}

TEST(DiscVerdict, CodesNameBufferAndDeclaredSize) {
  std::string eu = system_cnf_image("BOOT2 = cdrom0:\\QVES_518.70;1\r\n");
  CountingReader counter{eu};
  char name[32];
  // The name and the declared size start as junk, so the asserts show the verdict really wrote
  // them.
  std::memset(name, 'x', sizeof name);
  std::uint64_t declared = 1;
  EXPECT_EQ(disc::disc_verdict(counter.reader(), eu.size(), name, sizeof name, &declared),
            Verdict::other_disc);
  EXPECT_STREQ(name, "QVES_518.70");
  // system_cnf_image declares the whole image, so the declared size equals the image's length.
  EXPECT_EQ(declared, eu.size());

  // A buffer of length 0 is left alone; a buffer of 4 takes 3 characters.
  std::memset(name, 'x', sizeof name);
  disc::disc_verdict(counter.reader(), eu.size(), name, 0);
  EXPECT_EQ(name[0], 'x');
  // Length 4 leaves room for three characters and the terminator.
  disc::disc_verdict(counter.reader(), eu.size(), name, 4);
  EXPECT_STREQ(name, "QVE");

  // The declared size is the 64-bit product of blocks and block size; no volume declares 0.
  HandImage big;
  // A volume of 0xFFFFFFFF blocks of 0xFFFF bytes. Their product is near 2^48, which overflows 32
  // bits but must come back exactly.
  big.volume(18, kSector, 0xFFFFFFFFu, 0xFFFF);
  big.directory(18, {}, 18);
  CountingReader big_counter{big.bytes};
  EXPECT_EQ(
      disc::disc_verdict(big_counter.reader(), big.bytes.size(), name, sizeof name, &declared),
      Verdict::no_system_cnf);
  EXPECT_EQ(declared, 0xFFFFFFFFull * 0xFFFFull);
  // With no volume at all, the declared size is reset to 0 and the name to an empty string.
  std::string none(100, '\0');
  CountingReader none_counter{none};
  declared = 7;
  name[0] = 'x';
  EXPECT_EQ(disc::disc_verdict(none_counter.reader(), none.size(), name, sizeof name, &declared),
            Verdict::no_volume);
  EXPECT_EQ(declared, 0u);
  EXPECT_EQ(name[0], '\0');

  // A supported disc whose volume declares no size at all is incomplete.
  std::string undeclared = system_cnf_image(kUsaCnf);
  // Zeroes the 32-bit little-endian volume space size at byte 80 of the descriptor, so the volume
  // declares 0 blocks.
  std::memset(&undeclared[16 * kSector + 80], 0, 4);
  CountingReader undeclared_counter{undeclared};
  EXPECT_EQ(disc::disc_verdict(undeclared_counter.reader(), undeclared.size(), name, sizeof name),
            Verdict::incomplete);
}

TEST(ReleaseTable, KeysEntriesAndLink) {
  // The key keeps only letters and digits, upper-cased, so both spellings give the same key and
  // "_.;" gives an empty one.
  EXPECT_EQ(disc::boot_file_key("QVPS_260.93"), "QVPS26093");
  EXPECT_EQ(disc::boot_file_key("qvps-26093"), "QVPS26093");
  EXPECT_EQ(disc::boot_file_key("_.;"), "");
  EXPECT_EQ(disc::releases_link(disc::release_table()), more_link());
  auto eu = disc::find_release(disc::release_table(), "QVES51870");
  ASSERT_TRUE(eu);
  EXPECT_EQ(eu->description, "the European disc (QVES-51870)");
  // The supported USA disc is not in the table of other releases.
  EXPECT_FALSE(disc::find_release(disc::release_table(), "QVUS40418"));

  // Comment lines, entries with another count of arguments, CR LF endings and blanks around
  // lines are all read as the table's own rules say; the first match wins.
  const std::string_view table =
      "# OTHER_RELEASE(\"AAA_111.11\", \"a comment\")\r\n"
      "OTHER_RELEASE(\"AAA_111.11\")\r\n"
      "OTHER_RELEASE(\"AAA_111.11\", \"x\", \"y\")\n"
      "  OTHER_RELEASE(\"aaa-11111\", \"the first\")  \r\n"
      "OTHER_RELEASE(\"AAA_111.11\", \"the second\")\n"
      "OTHER_RELEASE (\"BBB_222.22\", \"not an entry\")\n"
      "OTHER_RELEASES_MORE()\n"
      "OTHER_RELEASES_MORE(\"https://example.invalid/later\")\n";
  // The commented line and the entries with one or three arguments are skipped. The indented
  // lower-case line matches by key despite the CR LF and blanks, and it wins over the later "the
  // second".
  auto found = disc::find_release(table, "AAA11111");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->description, "the first");
  // A space before the parenthesis makes a line no entry.
  EXPECT_FALSE(disc::find_release(table, "BBB22222"));
  // The link is empty here, though a later line names one.
  EXPECT_EQ(disc::releases_link(table), "");
  EXPECT_EQ(disc::releases_link("no link here"), "");
}

}  // namespace
}  // namespace vkt::test
