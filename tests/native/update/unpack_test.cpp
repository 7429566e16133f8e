// Unpacking a package: one whose entries declare more than the disk has free is refused with the
// player's "not enough room" sentence before anything is written.
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "support/zip_maker.hpp"
#include "update/unpack.hpp"

namespace vkt::update {
namespace {

namespace fs = std::filesystem;

TEST(Unpack, APackageTooLargeForTheDiskWritesNothing) {
  test::TempDir dir;
  std::error_code ec;
  std::uint64_t free = fs::space(dir.path(), ec).available;
  ASSERT_FALSE(ec) << ec.message();
  // The second entry declares (in ZIP64 fields) more than the disk has free; its bytes are few.
  std::string zip = test::build_zip({{.name = "g/vkt.exe", .data = "the game"},
                                     {.name = "g/data.bin",
                                      .data = std::string(1000, 'z'),
                                      .deflated = true,
                                      .declared_size = free + (1ull << 30)}},
                                    true);
  test::write_file(dir / "package.zip", zip);
  auto unpacked = unpack_package(dir / "package.zip", dir / "unpacked");
  ASSERT_FALSE(unpacked);
  EXPECT_TRUE(unpacked.error().player.starts_with(
      "Update failed: there isn't enough room on the disk for the update (it needs "))
      << unpacked.error().player;
  EXPECT_TRUE(unpacked.error().detail.starts_with("not enough room on the disk for the update"))
      << unpacked.error().detail;
  EXPECT_FALSE(fs::exists(dir / "unpacked"));
}

}  // namespace
}  // namespace vkt::update
