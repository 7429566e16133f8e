// The ZIP reader with archives made by Info-ZIP's zip and by hand (ZIP64 records, names that
// would leave the folder, damaged data). The same table runs on Linux and under Wine.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "common/path_text.hpp"
#include "platform/file_reader.hpp"
#include "support/memory_reader.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_maker.hpp"
#include "zip/zip_reader.hpp"

namespace vkt::zip {
namespace {

namespace fs = std::filesystem;
using test::build_zip;
using test::read_file;
using test::TempDir;
using test::write_file;

// An archive over bytes held in memory (which must outlive it).
std::expected<Archive, std::string> archive_of(const std::string& bytes) {
  // Archive::open takes the total size and a function that reads at an offset; memory_reader
  // answers those reads from the string.
  return Archive::open(bytes.size(), test::memory_reader(bytes));
}

// Lists every file and folder under folder as sorted relative paths with '/' separators, e.g.
// "data/big.txt", so lists compare the same on every platform; a missing folder gives an empty
// list.
std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    std::u8string name = fs::relative(item.path(), folder).generic_u8string();
    names.emplace_back(name.begin(), name.end());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Each package is built with plain and then ZIP64 records and must unpack to the same bytes and
// the same six paths.
TEST(ZipReader, UnpacksStoredAndDeflatedEntriesPlainAndZip64) {
  const std::string big(300000, 'x');
  std::string mixed;
  for (int i = 0; i < 200000; ++i)
    mixed += static_cast<char>((i * 7919) % 251);
  for (bool zip64 : {false, true}) {
    SCOPED_TRACE(zip64 ? "ZIP64" : "plain");
    TempDir dir;
    // Positional fields are name, data, deflated and mode: "data/" is a folder entry and "empty" a
    // deflated entry with no bytes.
    std::string bytes = build_zip({{"velmoor-quenra.exe", mixed, true, 0100755},
                                   {"data/", ""},
                                   {"data/big.txt", big, true},
                                   {"data/stored.bin", mixed, false},
                                   {"data/com10.console", "not a device"},
                                   {"empty", "", true}},
                                  zip64);
    auto archive = archive_of(bytes);
    ASSERT_TRUE(archive) << archive.error();
    ASSERT_EQ(archive->entries().size(), 6u);
    auto unpacked = unpack(*archive, dir / "out");
    ASSERT_TRUE(unpacked) << unpacked.error();
    EXPECT_EQ(read_file(dir / "out" / "velmoor-quenra.exe"), mixed);
    EXPECT_EQ(read_file(dir / "out" / "data" / "big.txt"), big);
    EXPECT_EQ(read_file(dir / "out" / "data" / "stored.bin"), mixed);
    // data/com10.console unpacks as an ordinary file, while com1 in the next test is refused as a
    // device name.
    EXPECT_EQ(files_in(dir / "out"),
              (std::vector<std::string>{"data", "data/big.txt", "data/com10.console",
                                        "data/stored.bin", "empty", "velmoor-quenra.exe"}));
  }
}

// Each bad entry follows a good one, so finding no out folder shows the whole archive is checked
// before the first file is written.
TEST(ZipReader, RefusesEntriesThatLeaveTheFolderBeforeWritingAnything) {
  struct Case {
    std::string name;
    // When set, the Unix mode stored with the entry; 0120777 is a symbolic link's file type with
    // all permissions.
    std::optional<std::uint32_t> mode;
    std::string message;
  };
  // Backslashes count as separators, a drive letter makes a name absolute, and a colon elsewhere,
  // as in file:stream, is refused as leaving the folder.
  const Case cases[] = {
      {"../outside", {}, "the entry ../outside points outside the update"},
      {"a/../../outside", {}, "the entry a/../../outside points outside the update"},
      {"a\\..\\..\\outside", {}, "the entry a\\..\\..\\outside points outside the update"},
      {"/etc/passwd", {}, "the entry /etc/passwd has an absolute path"},
      {"\\windows\\x", {}, "the entry \\windows\\x has an absolute path"},
      {"C:x", {}, "the entry C:x has an absolute path"},
      {"file:stream", {}, "the entry file:stream points outside the update"},
      {"", {}, "an entry has no name"},
      {"bad\xFFname", {}, "an entry's name is not text"},
      {"link", 0120777, "the entry link is a symbolic link"},
      // Windows reads these as devices in any folder, with any extension.
      {"data/CON.txt", {}, "the entry data/CON.txt points outside the update"},
      {"a/com1/x", {}, "the entry a/com1/x points outside the update"},
      {"Nul", {}, "the entry Nul points outside the update"},
      {"lpt\xC2\xB9.log", {}, "the entry lpt\xC2\xB9.log points outside the update"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string bytes = build_zip({{"first.txt", "written first?"}, {c.name, "x", false, c.mode}});
    auto archive = archive_of(bytes);
    ASSERT_TRUE(archive) << archive.error();
    auto unpacked = unpack(*archive, dir / "out");
    ASSERT_FALSE(unpacked);
    EXPECT_EQ(unpacked.error(), c.message);
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
}

// Shapes that would make a small package write far more than it holds are refused when the
// archive opens, so nothing of them is written.
TEST(ZipReader, RefusesSharedDataAndTooManyEntriesWhenOpened) {
  // One entry past the 65535 limit, each named by its index so the names differ; allowed drops the
  // last one to sit exactly at the limit.
  std::vector<test::ZipItem> many(65536);
  for (std::size_t i = 0; i < many.size(); ++i)
    many[i].name = std::to_string(i);
  std::vector<test::ZipItem> allowed(many.begin(), many.end() - 1);
  const std::string data(100000, 'z');
  struct Case {
    std::string what;
    std::string bytes;
    std::string message;  // empty: opens
  };
  // data_of = 0 builds the second entry over the first one's data, the layout the message calls
  // shared; both counts use ZIP64, since a plain end record's 16-bit count cannot hold 65536.
  const Case cases[] = {
      {"two entries on one record",
       build_zip({{.name = "a.bin", .data = data, .deflated = true},
                  {.name = "b.bin", .data = data, .deflated = true, .data_of = 0}}),
       "the archive is damaged (two entries share their data)"},
      {"the same, in ZIP64 form",
       build_zip({{.name = "a.bin", .data = data, .deflated = true},
                  {.name = "a.bin", .data = data, .deflated = true, .data_of = 0}},
                 true),
       "the archive is damaged (two entries share their data)"},
      {"65536 entries", build_zip(many, true), "it holds more than 65535 entries"},
      {"65535 entries", build_zip(allowed, true), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto archive = archive_of(c.bytes);
    if (c.message.empty()) {
      EXPECT_TRUE(archive) << archive.error();
    } else {
      ASSERT_FALSE(archive);
      EXPECT_EQ(archive.error(), c.message);
    }
  }
}

// Each archive is opened and then every entry read, so failures at open and while reading land in
// the same outcome.
TEST(ZipReader, DamagedOrUnsupportedArchivesFailWithAReason) {
  const std::string data(5000, 'd');
  std::string good = build_zip({{"a.txt", data, true}});
  std::string flipped = good;
  flipped[40] = static_cast<char>(flipped[40] ^ 0x55);  // inside the deflated data
  // Cutting the archive in half drops its end record, so it is not recognised as an archive at
  // all.
  std::string cut = good.substr(0, good.size() / 2);
  // The last two bytes of good are the end record's comment length; setting them to 5 and
  // appending "hello" makes a valid comment that the reader must look past.
  std::string commented = good.substr(0, good.size() - 2) + std::string("\x05\x00", 2) + "hello";
  struct Case {
    std::string what;
    std::string bytes;
    std::string message;  // empty: opens and reads
  };
  const Case cases[] = {
      {"a good archive", good, ""},
      {"a comment after the end record", commented, ""},
      {"no archive at all", "just some text, long enough to hold an end record",
       "it is not a ZIP archive"},
      {"cut in half", cut, "it is not a ZIP archive"},
      {"damaged data", flipped, "?"},
      {"encrypted", build_zip({{"a.txt", "x", false, {}, 1}}), "the entry a.txt is encrypted"},
      {"another method", build_zip({{"a.txt", "x", false, {}, 0, 12}}),
       "the entry a.txt is compressed in a way not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto archive = archive_of(c.bytes);
    // A default expected<void> holds success, so it stays a success unless open or a read fails.
    std::expected<void, std::string> outcome;
    if (!archive) {
      outcome = std::unexpected(archive.error());
    } else {
      for (const Entry& entry : archive->entries()) {
        // The sink only discards the bytes, so the outcome rests on the read's own checks; the
        // first failing entry stops the loop.
        outcome = archive->read(entry, [](std::span<const char>) { return true; });
        if (!outcome) break;
      }
    }
    if (c.message.empty()) {
      EXPECT_TRUE(outcome) << outcome.error();
    } else if (c.message == "?") {
      ASSERT_FALSE(outcome);
      EXPECT_TRUE(outcome.error().starts_with("the archive is damaged")) << outcome.error();
    } else {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error(), c.message);
    }
  }
}

#ifndef _WIN32
// Info-ZIP is a Linux program here: the Windows build reads the hand-made archives above.
TEST(ZipReader, ReadsWhatInfoZipWrites) {
  // The test expects Info-ZIP at /usr/bin/zip; zip stores paths as given, so it runs from inside
  // src to name the entries launcher.exe and lang/en.json.
  TempDir dir;
  write_file(dir / "src" / "launcher.exe", std::string(100000, 'L'));
  write_file(dir / "src" / "lang" / "en.json", "{\"a\": 1}\n");
  const fs::path zip_program = "/usr/bin/zip";
  fs::path was = fs::current_path();
  fs::current_path(dir / "src");
  int made = std::system(
      ("'" + zip_program.string() + "' -q -r '" + (dir / "p.zip").string() + "' launcher.exe lang")
          .c_str());
  // The old working folder comes back before the result is checked, so a failed zip run does not
  // leave the test in src.
  fs::current_path(was);
  ASSERT_EQ(made, 0);
  auto file = platform::FileReader::open(dir / "p.zip");
  ASSERT_TRUE(file);
  auto size = file->size();
  ASSERT_TRUE(size);
  // This time reads go straight to the file through read_at, with its error turned into the string
  // the reader expects.
  auto archive =
      Archive::open(*size,
                    [&](std::uint64_t offset,
                        std::span<std::byte> buffer) -> std::expected<std::size_t, std::string> {
                      auto got = file->read_at(offset, buffer);
                      if (!got) return std::unexpected(got.error().message);
                      return *got;
                    });
  ASSERT_TRUE(archive) << archive.error();
  ASSERT_TRUE(unpack(*archive, dir / "out"));
  EXPECT_EQ(read_file(dir / "out" / "launcher.exe"), std::string(100000, 'L'));
  EXPECT_EQ(read_file(dir / "out" / "lang" / "en.json"), "{\"a\": 1}\n");
}
#endif

}  // namespace
}  // namespace vkt::zip
