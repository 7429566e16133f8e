// The directory walk: real trees from xorriso and hand-made images, including damaged ones that
// must end the walk as not usable rather than loop or read without bound.
#include <gtest/gtest.h>

#include <string>

#include "disc/walk.hpp"
#include "disc_images.hpp"
#include "support/temp_dir.hpp"

namespace vkt::test {
namespace {

using disc::Failure;

std::string listing(const std::vector<disc::DiscFile>& files) {
  std::string out;
  for (const disc::DiscFile& file : files)
    out += file.path + " " + std::to_string(file.size) + "\n";
  return out;
}

TEST(DiscFiles, WalksAnXorrisoTreeDepthFirst) {
  TempDir dir;
  const std::vector<TreeFile> files = {
      {"SYSTEM.CNF", std::string(kUsaCnf)},
      {"B/INNER/DEEP.BIN", std::string(5000, 'd')},
      {"A/ONE.BIN", "1"},
      {"A/TWO.TXT", ""},
      {"NOEXT", "n"},
      {"ZED.DAT", std::string(70000, 'z')},
  };
  xorriso_image(files, dir / "tree.iso");
  std::string bytes = read_file(dir / "tree.iso");
  auto walked = disc::disc_files(memory_image(bytes));
  ASSERT_TRUE(walked);
  // A folder's own files come first, then each child folder in turn; ";1" and a lone "." go.
  EXPECT_EQ(listing(*walked),
            "NOEXT 1\nSYSTEM.CNF 43\nZED.DAT 70000\nA/ONE.BIN 1\nA/TWO.TXT 0\n"
            "B/INNER/DEEP.BIN 5000\n");
  for (const disc::DiscFile& file : *walked) {
    for (const TreeFile& original : files) {
      if (original.path == file.path) {
        EXPECT_EQ(bytes.substr(std::uint64_t{file.extent} * kSector, file.size), original.data)
            << file.path;
      }
    }
  }
}

TEST(DiscFiles, NamesKeepTheirCaseAndSkipEmptyRecordSpace) {
  HandImage image;
  image.volume(18, 2 * kSector, 0);
  image.directory(18, {{"MiXed.Bin;1", 30, 3}, {"DOT.;1", 30, 3}, {"TWO.V;2;3", 30, 3}}, 18);
  // A record in the directory's second sector, after a zero length that ends the first.
  image.put(19 * kSector, record({"LATER.BIN;1", 30, 3}));
  image.put(30 * kSector, "abc");
  image.declare_whole_size();
  auto walked = disc::disc_files(memory_image(image.bytes));
  ASSERT_TRUE(walked);
  EXPECT_EQ(listing(*walked), "MiXed.Bin 3\nDOT 3\nTWO.V 3\nLATER.BIN 3\n");
}

// A chain of `depth` nested folders below the root, the deepest holding one file.
std::string nested_image(int depth) {
  HandImage image;
  image.volume(18, kSector, 0);
  std::uint32_t first = 18;
  for (int level = 0; level <= depth; ++level) {
    std::uint32_t extent = first + static_cast<std::uint32_t>(level);
    std::vector<Entry> entries;
    if (level < depth) {
      entries.push_back({"D", extent + 1, kSector, 2});
    } else {
      entries.push_back({"LEAF.BIN;1", extent + 1, 4});
    }
    image.directory(extent, entries, level == 0 ? extent : extent - 1);
  }
  image.put(std::uint64_t{first + static_cast<std::uint32_t>(depth) + 1} * kSector, "leaf");
  image.declare_whole_size();
  return image.bytes;
}

TEST(DiscFiles, DepthLimit) {
  auto deep_ok = disc::disc_files(memory_image(nested_image(32)));
  ASSERT_TRUE(deep_ok);
  ASSERT_EQ(deep_ok->size(), 1u);
  EXPECT_EQ(deep_ok->front().path.size(), 32 * 2 + std::string("LEAF.BIN").size());
  auto too_deep = disc::disc_files(memory_image(nested_image(33)));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().kind, Failure::not_usable);
}

TEST(DiscFiles, FolderPointingBackIsWalkedOnce) {
  HandImage image;
  image.volume(18, kSector, 0);
  image.directory(18, {{"SUB", 19, kSector, 2}, {"ROOT.BIN;1", 30, 1}}, 18);
  // SUB holds a file and a folder that is the root again, and one that is SUB itself.
  image.directory(19, {{"BACK", 18, kSector, 2}, {"SELF", 19, kSector, 2}, {"SUB.BIN;1", 30, 1}},
                  18);
  image.put(30 * kSector, "x");
  image.declare_whole_size();
  auto walked = disc::disc_files(memory_image(image.bytes));
  ASSERT_TRUE(walked);
  EXPECT_EQ(listing(*walked), "ROOT.BIN 1\nSUB/SUB.BIN 1\n");
}

TEST(DiscFiles, DamagedImagesAreNotUsable) {
  auto root_with = [](const std::string& root_bytes, std::uint32_t root_size = kSector) {
    HandImage image;
    image.volume(18, root_size, 0);
    image.put(18 * kSector, root_bytes);
    image.put(40 * kSector, std::string(kSector, 'f'));
    image.declare_whole_size();
    return image.bytes;
  };
  std::string good = record({"A.BIN;1", 40, 10});
  std::string short_record = good;
  short_record[0] = 33;  // below the 34 bytes a record with a name needs
  std::string name_too_long = good;
  name_too_long[32] = 20;  // the name would run past the record
  std::string continued = record({"BIG.BIN;1", 40, 10, 128});
  HandImage beyond;
  beyond.volume(18, kSector, 0);
  beyond.directory(18, {{"FAR", 5000, kSector, 2}}, 18);

  struct Case {
    std::string_view name;
    std::string bytes;
  };
  const Case cases[] = {
      {"image shorter than the descriptor", std::string(16 * kSector + 100, '\0')},
      {"descriptor of another type",
       [&] {
         std::string b = root_with(good);
         b[16 * kSector] = 2;
         return b;
       }()},
      {"record length below 34", root_with(short_record)},
      {"name longer than its record", root_with(name_too_long)},
      {"a file continued in a further record", root_with(continued)},
      {"record running past a short folder", root_with(good, 20)},
      {"folder longer than 16 MiB", root_with(good, 16 * 1024 * 1024 + 1)},
      {"folder data beyond the image", root_with(good, 64 * kSector)},
      {"child folder beyond the image",
       [&] {
         beyond.declare_whole_size();
         return beyond.bytes;
       }()},
  };
  // The same root with its good record is usable: each case fails for its own fault.
  ASSERT_TRUE(disc::disc_files(memory_image(root_with(good))));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto walked = disc::disc_files(memory_image(c.bytes));
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error().kind, Failure::not_usable);
  }
}

// Folders whose extents overlap: each lists most of the same records again, so the work grows
// with the square of the image's size. The image is refused before that work is done.
TEST(DiscFiles, OverlappingFoldersAreNotUsable) {
  constexpr std::uint32_t kRegion = 100;  // the records every folder below shares
  constexpr std::uint32_t kSectors = 128;
  auto image_with = [&](std::uint32_t folders) {
    std::vector<Entry> shared;
    for (std::uint32_t i = 0; i < kSectors * 40; ++i)
      shared.push_back({"F" + std::to_string(i) + ".BIN;1", 90, 1});
    HandImage image;
    std::vector<Entry> root;
    for (std::uint32_t k = 0; k < folders; ++k)
      root.push_back({"D" + std::to_string(k), kRegion + k, (kSectors - k) * kSector, 2});
    image.volume(18, image.directory(18, root, 18), 0);
    std::uint32_t length = image.directory(kRegion, shared, 18);
    EXPECT_LE(length, kSectors * kSector);
    image.put(90 * kSector, "x");
    image.put(std::uint64_t{kRegion + kSectors} * kSector - 1, std::string(1, '\0'));
    image.declare_whole_size();
    return image.bytes;
  };
  // One folder over the shared records is a sound image.
  auto one = disc::disc_files(memory_image(image_with(1)));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->size(), kSectors * 40);
  auto overlapping = disc::disc_files(memory_image(image_with(kSectors)));
  ASSERT_FALSE(overlapping);
  EXPECT_EQ(overlapping.error().kind, Failure::not_usable);
}

TEST(DiscFiles, ReadFailureIsAnIoError) {
  std::string bytes = system_cnf_image(kUsaCnf);
  disc::Image image = memory_image(bytes);
  image.read_at = [](std::uint64_t,
                     std::span<std::byte>) -> std::expected<std::size_t, std::string> {
    return std::unexpected("Input/output error");
  };
  auto walked = disc::disc_files(image);
  ASSERT_FALSE(walked);
  EXPECT_EQ(walked.error().kind, Failure::io_error);
  EXPECT_EQ(walked.error().message, "Input/output error");
}

}  // namespace
}  // namespace vkt::test
