// The maintainer's vkt-disc tool as a real child process: its four commands, their output and
// exit codes, and that `table` reproduces the reference disc's data file from its image. The
// reference disc's commands run on the tool built with that file as the supported disc's data.
#include <gtest/gtest.h>

#include <string>

#include "disc_images.hpp"
#include "support/temp_dir.hpp"

namespace vkt::test {
namespace {

namespace fs = std::filesystem;

// The tool's output as lines: a Windows console program ends its lines with CR LF.
ProcessResult run_tool(const fs::path& program, const std::vector<std::string>& args) {
  ProcessResult result = run(program, args);
#ifdef _WIN32
  for (std::string* text : {&result.out, &result.err})
    std::erase(*text, '\r');
#endif
  return result;
}

ProcessResult tool(const std::vector<std::string>& args) {
  return run_tool(VKT_DISC_TOOL, args);
}

ProcessResult reference_tool(const std::vector<std::string>& args) {
  return run_tool(VKT_REFERENCE_DISC_TOOL, args);
}

TEST(VktDisc, CommandsOnTheReferenceDisc) {
  const std::string image = reference_image().string();
  ProcessResult verdict = reference_tool({"verdict", image});
  EXPECT_EQ(verdict.code, 0);
  EXPECT_EQ(verdict.out, "");

  ProcessResult files = reference_tool({"files", image});
  EXPECT_EQ(files.code, 0);
  EXPECT_TRUE(files.out.starts_with("QVUS_404.18\t")) << files.out;
  EXPECT_NE(files.out.find("\nDATA/TEXT/EMPTY.DAT\t"), std::string::npos) << files.out;

  ProcessResult fingerprint = reference_tool({"fingerprint", image});
  EXPECT_EQ(fingerprint.code, 0);
  EXPECT_TRUE(fingerprint.out.ends_with(" 15 -\nthe supported disc\n")) << fingerprint.out;

  // The reference disc's data file is this disc's table, line for line.
  TempDir dir;
  ProcessResult table = reference_tool({"table", image, (dir / "table.txt").string()});
  EXPECT_EQ(table.code, 0) << table.err;
  std::string kept =
      read_file(fs::path(VKT_SOURCE_DIR) / "tools/reference-disc/reference_disc.txt");
  std::string made = read_file(dir / "table.txt");
  auto values = [](const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      std::string line = text.substr(at, end - at);
      if (!line.starts_with("#")) out += line + "\n";
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
  };
  EXPECT_EQ(values(made), values(kept));
  EXPECT_FALSE(fs::exists(dir / "table.txt.new"));
}

TEST(VktDisc, ImagesThatAreNotUsable) {
  TempDir dir;
  write_file(dir / "plain.iso", std::string(50000, 'x'));
  const std::string plain = (dir / "plain.iso").string();
  ProcessResult verdict = tool({"verdict", plain});
  EXPECT_EQ(verdict.code, 0);
  EXPECT_EQ(verdict.out, "It isn't a disc image (no ISO 9660 volume in it).\n");
  ProcessResult files = tool({"files", plain});
  EXPECT_EQ(files.code, 1);
  EXPECT_EQ(files.out, "");
  EXPECT_NE(files.err.find("not usable"), std::string::npos);
  EXPECT_EQ(tool({"fingerprint", plain}).code, 1);
  ProcessResult table = tool({"table", plain, (dir / "table.txt").string()});
  EXPECT_EQ(table.code, 1);
  EXPECT_FALSE(fs::exists(dir / "table.txt"));

  EXPECT_EQ(tool({"files", (dir / "gone.iso").string()}).code, 2);
  EXPECT_EQ(tool({"unknown", plain}).code, 2);
  EXPECT_EQ(tool({}).code, 2);
}

}  // namespace
}  // namespace vkt::test
