/*
 * Checks save and save_setting, which rewrite the settings file with one setting edited. A save
 * takes a lock file beside the file, reads the current text, writes the edited text to a temporary
 * .new file and renames it over the original, so a failed save leaves the file as it was. save
 * answers Saved::written or Saved::off, while save_setting reports off as an error and begins its
 * failure messages with "can't save" and the file name. The tests run from bad input and system
 * errors through retried renames, stale temporaries, concurrent threads, links and a lock held by
 * another saver to create_at_start.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/process.hpp"
#include "settings/ini.hpp"
#include "settings/save.hpp"
#include "support/temp_dir.hpp"

namespace vkt::settings {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// Every file in the folder other than the settings file itself and its lock file, which stays.
std::vector<std::string> other_files(const fs::path& folder, const fs::path& except) {
  // A file counts unless it is the settings path or that path with .lock appended. The comparison
  // is by whole path, so an empty except hides nothing.
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) {
    if (item.path() != except && item.path() != except.string() + ".lock") {
      names.push_back(item.path().filename().string());
    }
  }
  // Sorted so the comparison does not depend on the order the folder is listed in.
  std::sort(names.begin(), names.end());
  return names;
}

// Each case gets a fresh folder. A missing file starts from kHeader, line endings and a byte order
// mark are kept, invalid bytes elsewhere survive, and identical text is still written and reported
// as written.
TEST(SettingsSave, WritesTheEditedFileAndNothingElse) {
  struct Case {
    std::string_view what;
    std::optional<std::string_view> before;  // nothing: no file
    std::string_view name;
    std::string_view value;
    std::string after;
  };
  const Case cases[] = {
      {"missing file starts as the header", std::nullopt, "window", "windowed",
       std::string(kHeader) + "window = windowed\n"},
      {"duplicate removed", "window =\r\nVKT_WINDOW = fullscreen\r\n", "window", "windowed",
       "window = windowed\r\n"},
      {"size as two lines", "\xEF\xBB\xBFwidth = 1\n", "size", "1280x960",
       "\xEF\xBB\xBFwidth = 1280\nheight = 960\n"},
      {"unchanged text is written all the same", "fps = 60\n", "fps", "60", "fps = 60\n"},
      {"invalid UTF-8 elsewhere kept", "a = \xFF\xFE\nfps = 60", "fps", "120",
       "a = \xFF\xFE\nfps = 120\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::path path = dir / "vkt.ini";
    if (c.before) write_file(path, *c.before);
    auto saved = save(path, c.name, c.value);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(*saved, Saved::written);
    EXPECT_EQ(read_file(path), c.after);
    // No temporary file is left next to the settings file.
    EXPECT_EQ(other_files(dir.path(), path), std::vector<std::string>{});
  }
}

TEST(SettingsSave, BadInputFailsAndLeavesTheFileAsItWas) {
  // A comment, CRLF endings and no final line ending, so any rewrite would show as a byte
  // difference.
  const std::string before = "; mine\r\nwindow = fullscreen\r\nfps = 144";
  struct Case {
    std::string_view what;
    std::string_view name;
    std::string_view value;
    std::string_view message;
  };
  const std::string long_name(kMaxNameSize + 1, 'k');
  const std::string long_value(kMaxValueSize + 1, 'v');
  // A name that is too long is reported by its limit rather than by the name itself. A line break
  // in a value is reported as not a setting for the key, as edit does.
  const Case cases[] = {
      {"name with other characters", "fps!", "60", "can't save vkt.ini: not a setting: fps!"},
      {"name too long", long_name, "60",
       "can't save vkt.ini: not a setting: a name longer than 64 bytes"},
      {"value too long", "iso", long_value,
       "can't save vkt.ini: the value of iso is longer than 4096 bytes"},
      {"value with a line feed", "fps", "60\nwindow = windowed",
       "can't save vkt.ini: not a setting: fps"},
      {"value with a carriage return", "fps", "60\r", "can't save vkt.ini: not a setting: fps"},
      {"value with a double quote", "server", "host\"name",
       "can't save vkt.ini: a value can't hold a double quote (\")"},
      {"quoted value", "server", "\"host\"",
       "can't save vkt.ini: a value can't hold a double quote (\")"},
      {"value with a NUL", "iso", std::string_view("/tmp\0x", 6),
       "can't save vkt.ini: a value can't hold a NUL character"},
      {"size with a NUL", "size", std::string_view("1280x720\0", 9),
       "can't save vkt.ini: a value can't hold a NUL character"},
      {"size without x", "size", "1280*960", "can't save vkt.ini: not a window size: 1280*960"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::path path = dir / "vkt.ini";
    write_file(path, before);
    auto saved = save_setting(path, c.name, c.value);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), c.message);
    // Refused input never reaches the file: it keeps every byte, and no temporary file is left.
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(other_files(dir.path(), path), std::vector<std::string>{});
  }
}

// The test works from inside the empty folder, so any off word taken as a file name would appear
// there. is_empty then shows that neither save, save_setting nor create_at_start wrote anything,
// lock file included.
TEST(SettingsSave, SettingsOffWritesNothing) {
  TempDir dir;
  // "none" and "0" would otherwise be files in the current folder.
  fs::path was = fs::current_path();
  fs::current_path(dir.path());
  for (std::string_view off : {"none", "NONE", "0"}) {
    EXPECT_EQ(save(off, "fps", "60"), Saved::off);
    auto saved = save_setting(off, "fps", "60");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "settings are off (VKT_SETTINGS)");
    create_at_start(off);
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
  fs::current_path(was);
}

#ifndef _WIN32
// Unreadable files, read-only folders and immutable files are made with POSIX calls.
TEST(SettingsSave, UnreadableFileOrPathFailsWithTheSystemsWords) {
  TempDir dir;
  // A folder where the file should be.
  fs::create_directory(dir / "vkt.ini");
  auto folder = save_setting(dir / "vkt.ini", "fps", "60");
  ASSERT_FALSE(folder);
  // The message ends in the system's own words for the error, after the file name.
  EXPECT_EQ(folder.error(), "can't save vkt.ini: Is a directory");
  EXPECT_TRUE(fs::is_empty(dir / "vkt.ini"));

  // A path through a file.
  write_file(dir / "plain", "plain bytes");
  auto through = save_setting(dir / "plain" / "vkt.ini", "fps", "60");
  ASSERT_FALSE(through);
  EXPECT_EQ(through.error(), "can't save vkt.ini: Not a directory");
  EXPECT_EQ(read_file(dir / "plain"), "plain bytes");
  // Listing with an empty path shows the lock file left by the first failed save. The second save,
  // whose folder is a plain file, left nothing.
  EXPECT_EQ(other_files(dir.path(), {}),
            (std::vector<std::string>{"plain", "vkt.ini", "vkt.ini.lock"}));
}

TEST(SettingsSave, FileThatCannotBeReadIsLeftAlone) {
  // Root is not bound by permission bits, so the file would still be readable.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  TempDir dir;
  fs::path path = dir / "vkt.ini";
  write_file(path, "fps = 60\n");
  ::chmod(path.c_str(), 0);
  auto saved = save_setting(path, "fps", "120");  // retried for about half a second
  ::chmod(path.c_str(), 0644);
  // The mode was restored before any assertion can end the test, so the folder can still be
  // removed afterwards.
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "can't save vkt.ini: Permission denied");
  EXPECT_EQ(read_file(path), "fps = 60\n");
}

TEST(SettingsSave, FolderThatRefusesNewFilesLeavesTheFileAlone) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  TempDir dir;
  fs::path folder = dir / "locked";
  fs::path path = folder / "vkt.ini";
  write_file(path, "fps = 60\n");
  ::chmod(folder.c_str(), 0555);
  // With the folder read-only the temporary file can't be made, so the save fails before the file
  // is touched.
  auto saved = save_setting(path, "fps", "120");
  ::chmod(folder.c_str(), 0755);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "can't save vkt.ini: Permission denied");
  EXPECT_EQ(read_file(path), "fps = 60\n");
}

// Marks a file immutable (or not), so that renaming over it is refused even for root.
bool set_immutable(const fs::path& path, bool on) {
  // Reads the inode flags and changes only the immutable bit. Any failure, such as a file system
  // without these flags or a lack of privilege, returns false so the caller can skip.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

TEST(SettingsSave, RenameIsRetriedWhileRefusedThenGivesUp) {
  TempDir dir;
  fs::path path = dir / "vkt.ini";
  write_file(path, "fps = 60\n");
  if (!set_immutable(path, true)) GTEST_SKIP() << "no immutable files here";

  // Refused for longer than the retries last: the save fails and its temporary file is gone.
  auto refused = save_setting(path, "fps", "120");
  // The rename is refused for the whole retry time, so the save gives up with the system's words
  // and removes its temporary file.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "can't save vkt.ini: Operation not permitted");
  EXPECT_EQ(read_file(path), "fps = 60\n");
  EXPECT_EQ(other_files(dir.path(), path), std::vector<std::string>{});

  // Released while the save retries: the save goes through.
  std::thread release([&] {
    // 150 ms falls inside the retry time, so a later rename attempt goes through.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    set_immutable(path, false);
  });
  auto saved = save_setting(path, "fps", "144");
  release.join();
  // Cleared again in case the thread's call failed, so the folder can still be removed.
  set_immutable(path, false);
  EXPECT_TRUE(saved) << saved.error();
  EXPECT_EQ(read_file(path), "fps = 144\n");
  EXPECT_EQ(other_files(dir.path(), path), std::vector<std::string>{});
}
#endif

TEST(SettingsSave, OwnStaleTemporaryFilesAreRemovedOnceOthersNever) {
  TempDir dir;
  fs::path path = dir / "vkt.ini";
  // Temporary names are the file name, a dot, the process id, a dash, a number and .new. Only
  // names with this process's id and an all-digit number count as its own stale files.
  std::string own = "vkt.ini." + std::to_string(platform::current_pid()) + "-";
  const std::vector<std::string> removed = {own + "0.new", own + "12345.new"};
  // Kept: no number, a non-digit number, an extra suffix, another file name and other process ids.
  const std::vector<std::string> kept = {
      own + ".new",
      own + "1x.new",
      own + "1.new.bak",
      "vkt.ini.1-0.new",
      "other.ini." + std::to_string(platform::current_pid()) + "-0.new",
      "vkt.ini.99999999-3.new"};
  for (const auto& name : removed)
    write_file(dir / name, "stale");
  for (const auto& name : kept)
    write_file(dir / name, "not mine");
  ASSERT_TRUE(save(path, "fps", "60"));
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(other_files(dir.path(), path), expected);

  // Once per path: a stale name that appears later stays until the next process.
  write_file(dir / removed[0], "stale");
  write_file(dir / (own + "999999.new"), "stale");
  // The cleaning already ran for this path in this process, so this save leaves the newly made
  // stale file alone.
  ASSERT_TRUE(save(path, "fps", "120"));
  EXPECT_TRUE(fs::exists(dir / (own + "999999.new")));
}

TEST(SettingsSave, ConcurrentSavesLoseNoUpdate) {
  TempDir dir(TempDir::in_memory);
  fs::path path = dir / "vkt.ini";
  write_file(path, "; shared\n");
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::vector<std::thread> threads;
  std::vector<std::string> failures(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // Each thread saves only its own key, 200 times. A save that read the file before another
    // thread's rename and wrote after it would lose that thread's latest value.
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        auto saved = save(path, "key" + std::to_string(t), std::to_string(round));
        if (!saved) failures[t] = saved.error();
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  std::string text = read_file(path);
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], "");
    EXPECT_EQ(raw_value(text, "key" + std::to_string(t)), std::to_string(kRounds - 1));
  }
  // One line per key plus the shared comment makes nine line endings, so no key was written twice.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kThreads + 1);
  EXPECT_EQ(other_files(dir.path(), path), std::vector<std::string>{});
}

#ifndef _WIN32
// Permission bits, symbolic links and flock() are POSIX matters.
TEST(SettingsSave, KeepsTheFileWhatItWas) {
  // Saving through a link writes the file it finally leads to, keeps every link a link and keeps
  // the file's permission bits exactly, odd ones included. A link to a missing file gets that file
  // made from kHeader.
  struct Case {
    std::string_view what;
    std::vector<std::pair<std::string, std::string>> links;  // link name, where it leads
    std::string_view file;                                   // the file the links lead to
    std::optional<fs::perms> mode;                           // nothing: no file there
  };
  const auto private_file = fs::perms::owner_read | fs::perms::owner_write;
  const auto shared_file = private_file | fs::perms::group_read | fs::perms::others_write;
  const Case cases[] = {
      {"private file", {}, "vkt.ini", private_file},
      {"odd permissions", {}, "vkt.ini", shared_file},
      {"link into a synced folder",
       {{"vkt.ini", "synced/real.ini"}},
       "synced/real.ini",
       private_file},
      {"link to a link",
       {{"vkt.ini", "hop.ini"}, {"hop.ini", "synced/real.ini"}},
       "synced/real.ini",
       shared_file},
      {"link to a file not made yet",
       {{"vkt.ini", "synced/real.ini"}},
       "synced/real.ini",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directories(dir / "synced");
    fs::path file = dir / std::string(c.file);
    if (c.mode) {
      write_file(file, "; mine\nfps = 60\n");
      fs::permissions(file, *c.mode);
    }
    for (const auto& [link, target] : c.links)
      fs::create_symlink(target, dir / link);

    auto saved = save_setting(dir / "vkt.ini", "fps", "120");
    ASSERT_TRUE(saved) << saved.error();

    EXPECT_EQ(read_file(file),
              c.mode ? "; mine\nfps = 120\n" : std::string(kHeader) + "fps = 120\n");
    if (c.mode) {
      EXPECT_EQ(fs::status(file).permissions(), *c.mode);
    }
    for (const auto& [link, target] : c.links) {
      ASSERT_TRUE(fs::is_symlink(dir / link)) << link;
      EXPECT_EQ(fs::read_symlink(dir / link), target);
    }
    // No temporary file is left in either folder; the lock file lies beside the file itself.
    EXPECT_TRUE(fs::exists(file.string() + ".lock"));
    for (const fs::path& folder : {dir.path(), dir / "synced"}) {
      for (const auto& item : fs::directory_iterator(folder)) {
        EXPECT_FALSE(item.path().string().ends_with(".new")) << item.path();
      }
    }
  }
}

// Takes the lock that saving processes share, as another process's save would hold it.
class HeldLock {
 public:
  // Opened read-only, which flock allows, and created when absent. The exclusive lock is held
  // until release closes the descriptor.
  explicit HeldLock(const fs::path& settings) {
    fd_ = ::open((settings.string() + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::runtime_error("can't take the lock");
  }
  ~HeldLock() { release(); }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    // Marked closed, so the destructor after an early release closes nothing twice.
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

TEST(SettingsSave, WaitsForAnotherSaversLockForAWhileThenGoesOn) {
  TempDir dir(TempDir::in_memory);
  fs::path path = dir / "vkt.ini";
  write_file(path, "fps = 60\n");

  // Let go while the save waits: the save goes on then, with the file as the holder left it.
  HeldLock held(path);
  // Written only by the saver thread and read after join.
  std::expected<void, std::string> saved;
  std::thread saver([&] { saved = save_setting(path, "window", "windowed"); });
  // After 300 ms the file is unchanged, so the save is still waiting for the lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(read_file(path), "fps = 60\n");
  write_file(path, "fps = 144\n");  // the holder's own save
  held.release();
  saver.join();
  ASSERT_TRUE(saved) << saved.error();
  // The save read the file only after getting the lock, so the holder's fps = 144 survives and
  // window is added to it.
  EXPECT_EQ(read_file(path), "fps = 144\nwindow = windowed\n");

  // A holder that never lets go delays a save, and the save is written all the same.
  HeldLock stuck(path);
  // The lock is never released here, yet the save finishes after its wait and writes.
  auto late = save_setting(path, "fps", "30");
  ASSERT_TRUE(late) << late.error();
  EXPECT_EQ(read_file(path), "fps = 30\nwindow = windowed\n");
}

// Counts the entries of a folder; used on /proc/self to count threads and open descriptors.
std::size_t entries_in(const char* folder) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Saves that wait out another process's lock leave no thread and no descriptor behind.
TEST(SettingsSave, WaitsThatRunOutLeaveNothingBehind) {
  TempDir dir(TempDir::in_memory);
  fs::path path = dir / "vkt.ini";
  fs::path lock = path.string() + ".lock";
  write_file(path, "fps = 60\n");
  if (!fs::exists("/usr/bin/flock")) GTEST_SKIP() << "util-linux's flock is not installed";
  // A shell takes the lock on a descriptor of its own and becomes `sleep` still holding it:
  // ending that one process lets go of the lock.
  const std::vector<std::string> args = {"-c", "exec 9<>\"$0\" && flock 9 && exec sleep 30",
                                         lock.string()};
  // The lock is held by another process, so it adds no thread or descriptor to the counts taken
  // below.
  auto holder = platform::spawn("/bin/sh", args, dir.path(), {});
  ASSERT_TRUE(holder) << holder.error();
  int probe = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(probe, 0);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // A non-blocking lock that succeeds means the shell has not taken the lock yet. It is dropped
  // and tried again until refused or until the deadline passes.
  while (::flock(probe, LOCK_EX | LOCK_NB) == 0) {
    ::flock(probe, LOCK_UN);
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "flock never took the lock";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(probe);

  // Counts taken before the saves; three saves that each wait out the lock must leave them
  // unchanged.
  std::size_t threads = entries_in("/proc/self/task");
  std::size_t descriptors = entries_in("/proc/self/fd");
  for (const char* value : {"30", "60", "144"}) {
    auto saved = save_setting(path, "fps", value);
    ASSERT_TRUE(saved) << saved.error();
  }
  EXPECT_EQ(read_file(path), "fps = 144\n");
  EXPECT_EQ(entries_in("/proc/self/task"), threads);
  EXPECT_EQ(entries_in("/proc/self/fd"), descriptors);
  (void)holder->terminate();
  // Waits until the holder has ended; a poll error also ends the wait.
  while (holder->poll().value_or(0) == std::nullopt)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
#endif

// create_at_start writes kHeader only when no file exists and leaves any existing bytes alone. A
// failure is passed over without making the missing folders.
TEST(SettingsCreate, WritesTheHeaderOnlyWhenTheFileIsMissing) {
  TempDir dir;
  fs::path path = dir / "vkt.ini";
  create_at_start(path);
  EXPECT_EQ(read_file(path), kHeader);
  write_file(path, "fps = 60");
  create_at_start(path);
  EXPECT_EQ(read_file(path), "fps = 60");
  create_at_start(dir / "no" / "folder" / "vkt.ini");  // failure passed over
  EXPECT_FALSE(fs::exists(dir / "no"));
  // The whole header is checked, so any change to its wording shows here.
  EXPECT_EQ(kHeader,
            "; Velmoor Quenra settings: one \"key = value\" per line. The launcher and\n"
            "; OPTIONS > QUENRA SETTINGS in the game write them here. VKT_* environment variables "
            "override them.\n");
}

}  // namespace
}  // namespace vkt::settings
