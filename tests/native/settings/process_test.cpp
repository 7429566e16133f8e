// A save from another process whose next temporary names are all taken.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace vkt::settings {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// The saver program as a child process with its standard input and output as pipes.
test::ChildProcess saver(std::vector<std::string> args) {
  args.insert(args.begin(), VKT_SETTINGS_SAVER);
  return test::ChildProcess(
      {.args = std::move(args), .in = test::Stream::pipe, .out = test::Stream::pipe});
}

TEST(SettingsSaver, EveryTemporaryNameTakenFailsAndChangesNothing) {
  TempDir dir(TempDir::in_memory);
  fs::path path = dir / "vkt.ini";
  write_file(path, "fps = 60\n");
  test::ChildProcess once = saver({"once", path.string(), "fps", "120"});
  // A fresh process: its counter starts at 0. Its own stale files are cleaned before the first
  // name is chosen, so the names are taken by folders, which the cleaning leaves alone.
  for (int n = 0; n < 64; ++n) {
    fs::create_directory(
        dir / ("vkt.ini." + std::to_string(once.pid()) + "-" + std::to_string(n) + ".new"));
  }
  once.write_in("go\n");
  EXPECT_EQ(once.read_out(), "can't save vkt.ini: no free name for the temporary file\n");
  EXPECT_NE(once.wait(), 0);
  EXPECT_EQ(read_file(path), "fps = 60\n");

  test::ChildProcess next = saver({"once", path.string(), "fps", "120"});
  next.write_in("go\n");
  EXPECT_EQ(next.read_out(), "ok\n");
  EXPECT_EQ(read_file(path), "fps = 120\n");
}

}  // namespace
}  // namespace vkt::settings
