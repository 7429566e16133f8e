// The disc fingerprint: what changes it and what does not, the supported disc's own values, the
// progress calls and a stop, and the three kinds of failure.
#include <gtest/gtest.h>

#include <string>

#include "disc/fingerprint.hpp"
#include "disc/supported_disc.hpp"
#include "disc/walk.hpp"
#include "disc_images.hpp"
#include "platform/file_reader.hpp"
#include "support/temp_dir.hpp"

namespace vkt::test {
namespace {

namespace fs = std::filesystem;
using disc::Failure;

// Progress callback that never asks to stop, for tests that don't check progress.
bool go_on(std::uint64_t, std::uint64_t) {
  return true;
}

// Hashes an image held in memory and throws on any failure, so a test that expects success fails
// loudly rather than reading an empty result.
disc::Fingerprint fingerprint_of(const std::string& bytes) {
  auto result = disc::fingerprint_disc(memory_image(bytes), go_on);
  if (!result) throw std::runtime_error("no fingerprint");
  return *result;
}

// Built once as a static, so every caller must copy it before changing entries. It holds five
// files, which is where the count of 5 below comes from: an empty file, one two folders deep, and
// one of 3 MiB plus 5 bytes that takes many reads.
const std::vector<TreeFile>& sample_files() {
  static const std::vector<TreeFile> files = {
      {"SYSTEM.CNF", std::string(kUsaCnf)},
      {"DATA/TRACKS.BIN", std::string(3 * 1024 * 1024 + 5, 't')},
      {"DATA/EMPTY.DAT", ""},
      {"DATA/SUB/ONE.BIN", "1"},
      {"MOVIES/INTRO.PSS", std::string(9000, 'm')},
  };
  return files;
}

// Three images of the same files with different placement must give one digest. So the digest
// depends only on paths and contents, not on where the data sits or how the records are laid out.
TEST(Fingerprint, SameFilesSameFingerprintWhateverTheLayout) {
  TempDir dir;
  xorriso_image(sample_files(), dir / "x.iso");
  disc::Fingerprint from_xorriso = fingerprint_of(read_file(dir / "x.iso"));
  disc::Fingerprint laid_out = fingerprint_of(tree_image(sample_files(), 40, false));
  disc::Fingerprint reversed = fingerprint_of(tree_image(sample_files(), 300, true));
  // The count includes the empty file, so empty files are counted even though they add no data.
  EXPECT_EQ(from_xorriso.count, 5u);
  EXPECT_EQ(sha256_hex(laid_out.digest), sha256_hex(from_xorriso.digest));
  EXPECT_EQ(sha256_hex(reversed.digest), sha256_hex(from_xorriso.digest));
  EXPECT_EQ(reversed.count, 5u);
}

TEST(Fingerprint, AnyChangeToAFileChangesIt) {
  // The digest of the unchanged tree, laid out the same way each case will be, so only the edited
  // file differs.
  const std::string base = sha256_hex(fingerprint_of(tree_image(sample_files(), 40, false)).digest);
  struct Case {
    std::string_view name;
    std::size_t file;
    std::string path;
    std::string data;
  };
  // Two cases change only the path and three change only the data. The last of these turns zero
  // bytes into one zero byte, so a file's length must reach the digest and not only its bytes. The
  // changed byte in TRACKS.BIN is the very last one, far past the first read.
  const std::vector<Case> cases = {
      {"renamed", 4, "MOVIES/INTRO.PSX", std::string(9000, 'm')},
      {"moved to another folder", 3, "DATA/ONE.BIN", "1"},
      {"one byte changed", 1, "DATA/TRACKS.BIN", std::string(3 * 1024 * 1024 + 4, 't') + "u"},
      {"one byte longer", 4, "MOVIES/INTRO.PSS", std::string(9001, 'm')},
      {"an empty file holding one zero byte", 2, "DATA/EMPTY.DAT", std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy each time, so exactly one change is in effect per case.
    std::vector<TreeFile> files = sample_files();
    files[c.file] = {c.path, c.data};
    EXPECT_NE(sha256_hex(fingerprint_of(tree_image(files, 40, false)).digest), base);
  }
}

// A volume whose root holds one empty folder and no files at all.
TEST(Fingerprint, EmptyImageHasTheDigestOfNoData) {
  HandImage image;
  image.volume(18, kSector, 0);
  image.directory(18, {{"EMPTY", 19, kSector, 2}}, 18);
  image.directory(19, {}, 18);
  image.declare_whole_size();
  int calls = 0;
  // Even with nothing to read, progress is reported exactly once, as 0 of 0, so a caller always
  // sees at least one report.
  auto result = disc::fingerprint_disc(memory_image(image.bytes), [&](auto done, auto total) {
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(total, 0u);
    ++calls;
    return true;
  });
  ASSERT_TRUE(result);
  // With no file data hashed, the digest is that of hashing nothing, and the count is 0.
  EXPECT_EQ(sha256_hex(result->digest),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(result->count, 0u);
  EXPECT_EQ(result->first_unknown, std::nullopt);
  EXPECT_EQ(calls, 1);
}

TEST(Fingerprint, ReferenceDiscIsTheSupportedOne) {
  // The reference disc is opened from a real file through FileReader and image_of, not from
  // memory.
  auto file = platform::FileReader::open(reference_image());
  ASSERT_TRUE(file);
  auto image = disc::image_of(*file);
  ASSERT_TRUE(image);
  auto result = disc::fingerprint_disc(*image, go_on);
  ASSERT_TRUE(result);
  EXPECT_TRUE(disc::is_supported_fingerprint(result->digest));
  EXPECT_EQ(sha256_hex(result->digest), disc::expected_fingerprint());
  // Every file on the reference disc is a known one, so the counts match and no unknown file is
  // named.
  EXPECT_EQ(result->count, disc::known_files().size());
  EXPECT_EQ(result->first_unknown, std::nullopt);
}

TEST(Fingerprint, TheUsualIsoWritersGiveTheReferenceDiscsFingerprint) {
  // Rock Ridge, Joliet and UDF add names and descriptors beside the ISO 9660 directories, which
  // alone name the files; the files' data is the same wherever a writer puts it.
  TempDir dir;
  // Writes the reference disc's files into a folder; each writer below builds an image from that
  // same folder.
  reference_files(dir / "files");
  struct Writer {
    std::string_view name;
    std::string program;
    std::vector<std::string> options;
  };
  const std::vector<Writer> writers = {
      {"genisoimage", "/usr/bin/genisoimage", {}},
      {"genisoimage with Joliet and Rock Ridge", "/usr/bin/genisoimage", {"-J", "-R"}},
      {"genisoimage with a UDF bridge", "/usr/bin/genisoimage", {"-udf"}},
      {"xorriso at ISO level 3", "/usr/bin/xorriso", {"-as", "mkisofs", "-iso-level", "3"}},
      {"xorriso with Rock Ridge and Joliet", "/usr/bin/xorriso", {"-as", "mkisofs", "-R", "-J"}},
  };
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.name);
    // Each writer overwrites the same image path; the previous image is no longer needed.
    fs::path image = dir / "disc.iso";
    iso_image(writer.program, writer.options, dir / "files", image);
    auto file = platform::FileReader::open(image);
    ASSERT_TRUE(file);
    auto opened = disc::image_of(*file);
    ASSERT_TRUE(opened);
    auto result = disc::fingerprint_disc(*opened, go_on);
    ASSERT_TRUE(result);
    EXPECT_EQ(sha256_hex(result->digest), disc::expected_fingerprint());
    EXPECT_EQ(result->count, disc::known_files().size());
    EXPECT_EQ(result->first_unknown, std::nullopt);
  }
}

TEST(Fingerprint, FirstUnknownFileIsTheFirstInRecordOrder) {
  // The reference disc's files plus two strangers: the one whose record sorts first is named.
  std::string reference = read_file(reference_image());
  // Lists the reference disc's files with their extents, so each file's bytes can be cut straight
  // out of the image.
  auto listed = disc::disc_files(memory_image(reference));
  ASSERT_TRUE(listed);
  std::vector<TreeFile> files = {{"ZZZ.BIN", "late"}, {"DATA/AAA.BIN", "early"}};
  for (const disc::DiscFile& file : *listed) {
    // The extent is widened to 64 bits before multiplying by the sector size, so a high extent
    // can't wrap.
    files.push_back({file.path, reference.substr(std::uint64_t{file.extent} * kSector, file.size)});
  }
  // ZZZ.BIN comes first in the vector yet DATA/AAA.BIN is named, so the order given to tree_image
  // doesn't decide the answer.
  disc::Fingerprint result = fingerprint_of(tree_image(files, 100, false));
  EXPECT_FALSE(disc::is_supported_fingerprint(result.digest));
  // Both strangers are counted beside the known files, and with them the digest is no longer the
  // supported one.
  EXPECT_EQ(result.count, disc::known_files().size() + 2);
  EXPECT_EQ(result.first_unknown, "DATA/AAA.BIN");
}

TEST(Fingerprint, ProgressAfterEveryBufferAndStopWithinOne) {
  const std::string bytes = tree_image(sample_files(), 40, false);
  // The sum of every file's size: TRACKS.BIN, ONE.BIN, INTRO.PSS and SYSTEM.CNF. The empty file
  // adds 0.
  const std::uint64_t total = 3 * 1024 * 1024 + 5 + 1 + 9000 + kUsaCnf.size();
  std::vector<std::uint64_t> seen;
  auto result = disc::fingerprint_disc(memory_image(bytes), [&](auto done, auto all) {
    EXPECT_EQ(all, total);
    seen.push_back(done);
    return true;
  });
  ASSERT_TRUE(result);
  ASSERT_FALSE(seen.empty());
  // Reports start at 0 and end at the total. Each step goes strictly up by at most one buffer, so
  // no report is repeated and no buffer is skipped.
  EXPECT_EQ(seen.front(), 0u);
  EXPECT_EQ(seen.back(), total);
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_GT(seen[i], seen[i - 1]);
    EXPECT_LE(seen[i] - seen[i - 1], disc::kFingerprintBuffer);
  }

  // Told to stop, the pass reads nothing more.
  for (std::size_t stop_at : {std::size_t{0}, std::size_t{2}}) {
    SCOPED_TRACE(stop_at);
    // Wraps read_at so every byte read after the callback has said stop is counted.
    disc::Image image = memory_image(bytes);
    std::size_t calls = 0;
    bool stopped = false;
    std::uint64_t read_after_stop = 0;
    disc::ReadAt inner = image.read_at;
    image.read_at = [&](std::uint64_t offset, std::span<std::byte> buffer) {
      if (stopped) read_after_stop += buffer.size();
      return inner(offset, buffer);
    };
    // The callback says stop on call number stop_at. With 0 that is the first report, before any
    // file data; with 2 it is the third report. calls being stop_at + 1 shows no report follows a
    // stop.
    auto halted = disc::fingerprint_disc(image, [&](auto, auto) {
      stopped = calls++ == stop_at;
      return !stopped;
    });
    ASSERT_FALSE(halted);
    EXPECT_EQ(halted.error().kind, Failure::stopped);
    EXPECT_EQ(read_after_stop, 0u);
    EXPECT_EQ(calls, stop_at + 1);
  }
}

TEST(Fingerprint, FailuresKeepTheirKind) {
  // A file whose data lies past the image's end, and an image that is no volume at all.
  HandImage past_end;
  past_end.volume(18, kSector, 0);
  // FAR.BIN declares 5000 bytes at sector 19, but the image is written only a few bytes past that
  // sector's start, so the file's data runs past the declared end.
  past_end.directory(18, {{"FAR.BIN;1", 19, 5000}}, 18);
  past_end.put(19 * kSector, "short");
  past_end.declare_whole_size();
  // The second image is 40000 zero bytes, with no volume at all. Both images must fail as
  // not_supported_files.
  for (const std::string& bytes : {past_end.bytes, std::string(40000, '\0')}) {
    auto result = disc::fingerprint_disc(memory_image(bytes), go_on);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Failure::not_supported_files);
  }

  // A read that fails while file data is hashed is an I/O error with the system's words.
  const std::string bytes = tree_image(sample_files(), 40, false);
  disc::Image image = memory_image(bytes);
  disc::ReadAt inner = image.read_at;
  image.read_at = [&](std::uint64_t offset,
                      std::span<std::byte> buffer) -> std::expected<std::size_t, std::string> {
    // Reads from sector 40 on fail. The directories lie below that and stay readable, so the
    // failure happens only while file data is hashed, and its text must come through unchanged.
    if (offset >= 40 * kSector) return std::unexpected("Input/output error");
    return inner(offset, buffer);
  };
  auto result = disc::fingerprint_disc(image, go_on);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Failure::io_error);
  EXPECT_EQ(result.error().message, "Input/output error");
}

TEST(Fingerprint, TheFirstFailingFileInSectorOrderIsTheAnswer) {
  // Files are hashed side by side, the largest first; whichever fails first in time, the answer
  // is the one of a pass in sector order: the failure of the file with the lowest sector.
  struct Case {
    std::string_view name;
    std::uint32_t small_size;  // SMALL.BIN at sector 20; past the image's end when large
    bool small_breaks;         // reads of SMALL.BIN fail
    Failure kind;
    std::string message;
  };
  // In the first case only LARGE.BIN fails, so its message wins. In the second, SMALL.BIN at
  // sector 20 wins even though the larger file is hashed first. In the third, SMALL.BIN running
  // past the end wins with not_supported_files and an empty message, ahead of LARGE.BIN's I/O
  // error.
  const std::vector<Case> cases = {
      {"only the large file breaks", 10, false, Failure::io_error, "large broken"},
      {"both break", 10, true, Failure::io_error, "small broken"},
      {"the small file runs past the end", 8 * 1024 * 1024, false, Failure::not_supported_files,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandImage hand;
    hand.volume(18, kSector, 0);
    hand.directory(18, {{"SMALL.BIN;1", 20, c.small_size}, {"LARGE.BIN;1", 30, 3 * 1024 * 1024}},
                   18);
    // Writes LARGE.BIN's last byte, so the image holds that file's data in full before the whole
    // size is declared.
    hand.put(30 * kSector + 3 * 1024 * 1024 - 1, "x");
    hand.declare_whole_size();
    disc::Image image = memory_image(hand.bytes);
    disc::ReadAt inner = image.read_at;
    image.read_at = [&](std::uint64_t offset,
                        std::span<std::byte> buffer) -> std::expected<std::size_t, std::string> {
      // Each file's reads start at its sector and then every buffer on.
      auto in_file = [&](std::uint64_t sector) {
        return offset >= sector * kSector &&
               (offset - sector * kSector) % disc::kFingerprintBuffer == 0;
      };
      // LARGE.BIN is checked first: any read at its start or a whole number of buffers on fails.
      if (in_file(30)) return std::unexpected("large broken");
      if (c.small_breaks && in_file(20)) return std::unexpected("small broken");
      return inner(offset, buffer);
    };
    auto result = disc::fingerprint_disc(image, go_on);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, c.kind);
    EXPECT_EQ(result.error().message, c.message);
  }
}

TEST(Fingerprint, HexRoundTripAndSupportedCheck) {
  // The expected fingerprint's hex parses to a digest that is accepted.
  auto digest = sha256_from_hex(disc::expected_fingerprint());
  ASSERT_TRUE(digest);
  EXPECT_TRUE(disc::is_supported_fingerprint(*digest));
  std::string upper(disc::expected_fingerprint());
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Upper-case hex parses to the same digest. 63 characters are refused, and so are 64 with a
  // non-hex character.
  EXPECT_EQ(sha256_from_hex(upper), digest);
  EXPECT_FALSE(sha256_from_hex(upper.substr(1)));
  EXPECT_FALSE(sha256_from_hex(upper.substr(1) + "g"));
  (*digest)[31] ^= 1;
  // Flipping one bit of the last byte is enough to make the digest unsupported.
  EXPECT_FALSE(disc::is_supported_fingerprint(*digest));
}

}  // namespace
}  // namespace vkt::test
