// The file service on real files: whole-file reads with their limits, durable replacement with
// its permission and link rules, appends, and the streaming writer. Built for Linux and Windows:
// FIFOs, permission bits and symbolic links are POSIX rows (Windows has no FIFOs or permission
// bits, and makes links only with a right players don't have); a file held open by another program
// is a Windows row.
#include "platform/files.hpp"
#include "platform/file_lock.hpp"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/temp_dir.hpp"

namespace vkt::test {
namespace {

namespace fs = std::filesystem;
using platform::FileErrorKind;

#ifndef _WIN32
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}
#endif

// Everything in the folder but the names given: a replacement leaves no temporary file behind.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReadFile, AnswersTheBytesOrSaysWhatStoodInTheWay) {
  TempDir dir;
  write_file(dir / "ten", "0123456789");
  fs::create_directory(dir / "folder");

  EXPECT_EQ(platform::read_file(dir / "ten"), "0123456789");
  EXPECT_EQ(platform::read_file(dir / "ten", 10), "0123456789");
#ifndef _WIN32
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
  EXPECT_EQ(platform::read_file(dir / "fifo"), "");  // no writer: read at once, never waited for
#endif

  struct Case {
    fs::path path;
    std::size_t limit;
    FileErrorKind kind;
    std::string_view message;
  };
  const Case cases[] = {
      {dir / "ten", 9, FileErrorKind::too_large, "File too large"},
      {dir / "missing", 100, FileErrorKind::missing, "No such file or directory"},
      {dir / "folder", 100, FileErrorKind::folder, "Is a directory"},
      {fs::path(std::string((dir / "ten").string() + std::string(1, '\0') + "x")), 100,
       FileErrorKind::other, "Invalid argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto read = platform::read_file(c.path, c.limit);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, c.kind);
    EXPECT_EQ(read.error().message, c.message);
  }
}

TEST(FileReplacement, ReplacesTheWholeFileAndKeepsItsPermissions) {
  TempDir dir;
  write_file(dir / "private.ini", "old text that is longer than the new one\n");
  fs::permissions(dir / "private.ini", fs::perms::owner_read | fs::perms::owner_write);

  ASSERT_TRUE(platform::replace_file(dir / "private.ini", "new\n"));
  EXPECT_EQ(read_file(dir / "private.ini"), "new\n");
#ifndef _WIN32
  EXPECT_EQ(mode_of(dir / "private.ini"), 0600u);
#endif

  ASSERT_TRUE(platform::replace_file(dir / "fresh.txt", ""));
  EXPECT_TRUE(fs::is_regular_file(dir / "fresh.txt"));
  EXPECT_EQ(read_file(dir / "fresh.txt"), "");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"fresh.txt", "private.ini"}));
}

#ifndef _WIN32
TEST(FileReplacement, ALinkStaysALinkAndTheFileItLeadsToIsReplaced) {
  TempDir dir;
  fs::create_directories(dir / "synced");
  write_file(dir / "synced" / "vkt.ini", "old\n");
  fs::create_symlink("synced/vkt.ini", dir / "middle");
  fs::create_symlink(dir / "middle", dir / "vkt.ini");  // a chain, absolute then relative
  fs::create_symlink("nowhere.ini", dir / "dangling");

  ASSERT_TRUE(platform::replace_file(dir / "vkt.ini", "new\n"));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "vkt.ini")));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "middle")));
  EXPECT_EQ(read_file(dir / "synced" / "vkt.ini"), "new\n");
  EXPECT_EQ(platform::final_target(dir / "vkt.ini"), dir / "synced" / "vkt.ini");

  // A link to nothing names the file it would lead to.
  ASSERT_TRUE(platform::replace_file(dir / "dangling", "made\n"));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "dangling")));
  EXPECT_EQ(read_file(dir / "nowhere.ini"), "made\n");
}
#else
// The game holds vkt.ini open while it reads it: the replacement waits for it, a moment at most.
TEST(FileReplacement, WaitsForAFileAnotherProgramHoldsOpen) {
  TempDir dir;
  write_file(dir / "vkt.ini", "old\n");
  HANDLE held = ::CreateFileW((dir / "vkt.ini").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread releaser([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ::CloseHandle(held);
  });
  auto replaced = platform::replace_file(dir / "vkt.ini", "new\n");
  releaser.join();
  ASSERT_TRUE(replaced) << replaced.error().message;
  EXPECT_EQ(read_file(dir / "vkt.ini"), "new\n");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"vkt.ini"}));

  // Held for good, it fails as denied and the old file stays.
  held = ::CreateFileW((dir / "vkt.ini").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  auto refused = platform::replace_file(dir / "vkt.ini", "newer\n");
  auto unread = platform::read_file(dir / "vkt.ini");
  ::CloseHandle(held);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, FileErrorKind::denied);
  ASSERT_FALSE(unread);
  EXPECT_EQ(unread.error().message, "Permission denied");
  EXPECT_EQ(read_file(dir / "vkt.ini"), "new\n");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"vkt.ini"}));
}
#endif

TEST(FileReplacement, AFailureLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  write_file(dir / "folder" / "inside", "kept");

  auto over_folder = platform::replace_file(dir / "folder", "text");
  ASSERT_FALSE(over_folder);
  EXPECT_EQ(over_folder.error().message, "Is a directory");
  EXPECT_EQ(read_file(dir / "folder" / "inside"), "kept");

  auto no_folder = platform::replace_file(dir / "missing" / "file", "text");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().kind, FileErrorKind::missing);

  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"folder"}));
}

TEST(AppendFile, AddsAtTheEndAndNeverWaitsForAReader) {
  TempDir dir;
  ASSERT_TRUE(platform::append_file(dir / "log", "one\n"));
  ASSERT_TRUE(platform::append_file(dir / "log", "two\n"));
  EXPECT_EQ(read_file(dir / "log"), "one\ntwo\n");

#ifndef _WIN32
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
  auto started = std::chrono::steady_clock::now();
  auto appended = platform::append_file(dir / "fifo", "line\n");
  EXPECT_FALSE(appended);  // nobody reads it
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
#endif

  auto into_folder = platform::append_file(dir.path(), "x");
  ASSERT_FALSE(into_folder);
  EXPECT_EQ(into_folder.error().kind, FileErrorKind::folder);
}

TEST(FileWriter, WritesFromTheStartAndRefusesALinkInItsPlace) {
  TempDir dir;
  write_file(dir / "old", "a longer old content");
  {
    auto writer = platform::FileWriter::create(dir / "old");
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->write("piece one, "));
    ASSERT_TRUE(writer->write("piece two"));
    ASSERT_TRUE(writer->close());
  }
  EXPECT_EQ(read_file(dir / "old"), "piece one, piece two");

  auto program = platform::FileWriter::create(dir / "program", true);
  ASSERT_TRUE(program);
  ASSERT_TRUE(program->close());
#ifndef _WIN32
  EXPECT_NE(mode_of(dir / "program") & 0100, 0u);
  EXPECT_EQ(mode_of(dir / "old") & 0111, 0u);

  write_file(dir / "target", "untouched");
  fs::create_symlink("target", dir / "link");
  EXPECT_FALSE(platform::FileWriter::create(dir / "link"));
  EXPECT_EQ(read_file(dir / "target"), "untouched");
#endif

  auto again = platform::FileWriter::create_new(dir / "old");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, FileErrorKind::exists);
}

TEST(RetryWhileDenied, RetriesOnlyARefusalAndGivesUpAfterTwentyOneTries) {
  struct Case {
    FileErrorKind kind;
    int tries;
  };
  for (Case c : {Case{FileErrorKind::denied, 21}, Case{FileErrorKind::missing, 1}}) {
    int tries = 0;
    auto result = platform::retry_while_denied([&]() -> platform::FileResult<void> {
      ++tries;
      return std::unexpected(platform::FileError{c.kind, "no"});
    });
    EXPECT_FALSE(result);
    EXPECT_EQ(tries, c.tries);
  }
  int tries = 0;
  auto third = platform::retry_while_denied([&]() -> platform::FileResult<int> {
    if (++tries < 3) return std::unexpected(platform::FileError{FileErrorKind::denied, "held"});
    return tries;
  });
  EXPECT_EQ(third, 3);
}

// The install lock: taken only when free, never waiting; another holder's lock (a second open
// of the file, as in another process) makes it answer nothing, and letting go frees it.
TEST(FileLock, TryTakeTakesOnlyAFreeLockAndNeverWaits) {
  TempDir dir;
  fs::path path = dir / "vkt-update.lock";
  auto first = platform::FileLock::try_take(path);
  ASSERT_TRUE(first && *first);
  auto second = platform::FileLock::try_take(path);
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  first->reset();
  auto third = platform::FileLock::try_take(path);
  ASSERT_TRUE(third);
  EXPECT_TRUE(*third);
  auto no_folder = platform::FileLock::try_take(dir / "missing" / "x.lock");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().kind, FileErrorKind::missing);
}

}  // namespace
}  // namespace vkt::test
