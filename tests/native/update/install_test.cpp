// Installing releases from a loopback server into temporary game folders: the download and its
// digest, the package checks, the file replacement with its ".old" way, the bundle, and the order
// in which the steps are undone.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <thread>

#include "common/path_text.hpp"
#include "loopback.hpp"
#include "platform/process.hpp"
#include "support/zip_maker.hpp"
#include "update/install.hpp"
#include "update/install_journal.hpp"
#include "update/replace.hpp"
#include "update/steps.hpp"
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "support/syscall_trace.hpp"
#endif

namespace vkt::update {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

struct Entry {
  std::string name;
  std::string bytes;
  unsigned mode = 0100644;  // a symbolic link: 0120777, bytes its target
};

// A package as the release script makes one: files deflated, modes as made on Unix.
std::string make_zip(const std::vector<Entry>& entries) {
  std::vector<test::ZipItem> items;
  for (const Entry& e : entries) {
    items.push_back({.name = e.name,
                     .data = e.bytes,
                     .deflated = !e.name.ends_with('/'),
                     .unix_mode = static_cast<std::uint32_t>(e.mode)});
  }
  return test::build_zip(items);
}

// Whether the file may be run; Windows marks no file so (a program is one by its name).
bool executable([[maybe_unused]] const fs::path& file) {
#ifdef _WIN32
  return true;
#else
  return (fs::status(file).permissions() & fs::perms::owner_exec) != fs::perms::none;
#endif
}

// A package server, a game folder that is also the data folder, and a way to install.
struct Fixture {
  test::WebServer server;
  std::map<std::string, std::string> files;
  test::TempDir root;
  Place place;
  Sources sources;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> events;

  Fixture() {
    server.serve("/pkg/", files, "application/zip");
    server.routes().Get("/chunked/(.*)",
                        [this](const httplib::Request& req, httplib::Response& res) {
                          std::string bytes = files.at(req.matches[1]);
                          res.set_chunked_content_provider(
                              "application/zip", [bytes](size_t offset, httplib::DataSink& sink) {
                                if (offset < bytes.size()) {
                                  size_t n = std::min<size_t>(100000, bytes.size() - offset);
                                  sink.write(bytes.data() + offset, n);
                                } else {
                                  sink.done();
                                }
                                return true;
                              });
                        });
    server.routes().Get("/limited",
                        [](const httplib::Request&, httplib::Response& res) { res.status = 429; });
    server.start();
    // Not ASCII: Windows paths must go to the system as UTF-16, never through the code page.
    place.game_dir = root.path() / path_from_utf8("game-\xC3\xA9");
    place.data_dir = place.game_dir;
    fs::create_directories(place.game_dir);
    sources.github_web = "https://github.test";
    // A cut download tries again at once: the waits between attempts are the download test's.
    sources.download_pauses.assign(4, std::chrono::milliseconds(1));
  }

  Release publish(const std::string& name, const std::string& bytes, const char* route = "/pkg/") {
    files[name] = bytes;
    return Release{"0.9.0", server.base() + route + name, test::sha256_hex(bytes), 0, "", "", ""};
  }

  std::expected<void, InstallFailure> install(const Release& release) {
    return install_release(
        place, release, sources,
        [this](std::uint64_t done, std::uint64_t total) { events.emplace_back(done, total); });
  }
};

std::string noise(size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& c : bytes)
    c = static_cast<char>(random());
  return bytes;
}

TEST(Install, PutsTheGameFilesInPlaceAndLeavesThePlayersAlone) {
  Fixture f;
  write_file(f.place.game_dir / "vkt.ini", "player settings\n");
  write_file(f.place.game_dir / "launcher.log", "player log\n");
  write_file(f.place.game_dir / "vkt.exe", "old game");
  std::string big = noise(1200000);
  Release first =
      f.publish("one.zip", make_zip({{"VelmoorQuenra-0.9.0/", "", 040755},
                                     {"VelmoorQuenra-0.9.0/vkt.exe", "new game", 0100755},
                                     {"VelmoorQuenra-0.9.0/data.bin", big},
                                     {"VelmoorQuenra-0.9.0/VKT.INI", "shipped settings"},
                                     {"VelmoorQuenra-0.9.0/LAUNCHER.LOG", "shipped log"},
                                     {"VelmoorQuenra-0.9.0/sub/deep.txt", "deep"},
                                     {"VelmoorQuenra-0.9.0/\xC3\x9C"
                                      "bersicht.txt",
                                      "notes"}}));
  auto done = f.install(first);
  ASSERT_TRUE(done) << done.error().detail;

  EXPECT_EQ(read_file(f.place.game_dir / "vkt.exe"), "new game");
  EXPECT_TRUE(executable(f.place.game_dir / "vkt.exe"));
  EXPECT_EQ(read_file(f.place.game_dir / "data.bin"), big);
  EXPECT_EQ(read_file(f.place.game_dir / "vkt.ini"), "player settings\n");
  EXPECT_EQ(read_file(f.place.game_dir / "launcher.log"), "player log\n");
  // By the listing: on Windows "VKT.INI" names the player's vkt.ini too.
  EXPECT_FALSE(test::folder_tree(f.place.game_dir).contains("VKT.INI"));
  EXPECT_FALSE(fs::exists(f.place.game_dir / "sub"));
  EXPECT_FALSE(fs::exists(f.place.data_dir / "vkt-update"));
  EXPECT_EQ(read_file(f.place.game_dir / path_from_utf8("\xC3\x9C"
                                                        "bersicht.txt")),
            "notes");
  EXPECT_EQ(read_file(f.place.game_dir / "update-files.txt"),
            "data.bin\nvkt.exe\n\xC3\x9C"
            "bersicht.txt\n");

  // Progress: at most one event per 256 KiB, the last one whole, the total from Content-Length.
  ASSERT_FALSE(f.events.empty());
  std::uint64_t size = f.files["one.zip"].size();
  EXPECT_EQ(f.events.back(), std::make_pair(size, size));
  EXPECT_LE(f.events.size(), size / 262144 + 1);
  for (size_t i = 1; i + 1 < f.events.size(); ++i) {
    EXPECT_GE(f.events[i].first - f.events[i - 1].first, 262144u);
  }

  // A second package's names join the first's, sorted.
  Release second = f.publish(
      "two.zip", make_zip({{"pkg/vkt.exe", "newer game", 0100755}, {"pkg/Alpha.dll", "a"}}));
  ASSERT_TRUE(f.install(second));
  EXPECT_EQ(read_file(f.place.game_dir / "update-files.txt"),
            "Alpha.dll\ndata.bin\nvkt.exe\n\xC3\x9C"
            "bersicht.txt\n");
}

#ifndef _WIN32
// On Windows the rename writes through to the disk (there is no folder to flush) and there is no
// system call trace: this row is Linux's.
TEST(Install, InstalledFilesAndTheirListSurviveAPowerCut) {
  Fixture f;
  // An ASCII folder: the trace writes other bytes escaped.
  f.place.game_dir = f.place.data_dir = f.root / "game";
  fs::create_directories(f.place.game_dir);
  Release release = f.publish("one.zip", make_zip({{"pkg/vkt.exe", "new game", 0100755}}));
  std::string why;
  std::optional<test::SyscallTrace> trace =
      test::SyscallTrace::start("rename,renameat,renameat2,fsync", why);
  if (!trace) GTEST_SKIP() << why;
  auto done = f.install(release);
  std::vector<std::string> calls = trace->stop();
  ASSERT_TRUE(done) << done.error().detail;
  EXPECT_EQ(read_file(f.place.game_dir / "update-files.txt"), "vkt.exe\n");
  for (const char* name : {"update-files.txt", "vkt.exe"}) {
    EXPECT_TRUE(test::file_flushed_before_rename(calls, f.place.game_dir / name))
        << name << ::testing::PrintToString(calls);
    EXPECT_TRUE(test::folder_flushed_after_rename(calls, f.place.game_dir / name))
        << name << ::testing::PrintToString(calls);
  }
}
#endif

#ifndef _WIN32
// A full disk while a new file is written: the file it would replace stays whole, and the game
// folder, update-files.txt included, is left exactly as it was. The child process's file size
// limit stands in for the full disk (SIGXFSZ ignored, so a write fails with EFBIG as on ENOSPC).
TEST(Install, AFullDiskLeavesTheGameFolderAsItWas) {
  test::TempDir root;
  fs::path game = root / "game";
  fs::path data = root / "data";
  fs::path source = root / "unpacked" / "VelmoorQuenra-0.9.0";
  fs::create_directories(source);
  fs::create_directories(data);
  write_file(game / "vkt.exe", noise(1 << 20));
  write_file(game / "a.dll", "old a");
  write_file(game / "vkt.ini", "player settings\n");
  write_file(game / "update-files.txt", "a.dll\nvkt.exe\n");
  write_file(source / "a.dll", "new a");
  write_file(source / "b.txt", "new b");
  write_file(source / "vkt.exe", std::string(8 << 20, 'n'));
  auto before = test::folder_tree(game);

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4 << 20, 4 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto done = replace_files(root / "unpacked", game, data);
    std::ofstream(root / "said.txt") << (done ? std::string("done") : done.error().player);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(read_file(root / "said.txt"),
            "Update failed: couldn't replace vkt.exe: File too large");
  EXPECT_EQ(test::folder_tree(game), before);
  EXPECT_FALSE(fs::exists(data / "vkt-update-journal.txt"));
}

// Installed programs stay programs: a replaced file keeps the permission bits of the file it
// replaces (a package made on Windows carries no mode), a new one takes its entry's.
TEST(Install, ProgramsStayProgramsAndPrivateFilesPrivate) {
  Fixture f;
  ::mode_t mask = ::umask(022);
  const std::pair<const char*, fs::perms> before[] = {
      {"vkt.exe", fs::perms(0755)}, {"tool", fs::perms(0750)}, {"private.cfg", fs::perms(0600)}};
  for (const auto& [name, perms] : before) {
    write_file(f.place.game_dir / name, "old");
    fs::permissions(f.place.game_dir / name, perms);
  }
  auto windows_made = [](std::string name) {
    return test::ZipItem{.name = "g/" + name, .data = "new " + name};
  };
  std::vector<test::ZipItem> items = {windows_made("vkt.exe"), windows_made("tool"),
                                      windows_made("private.cfg"), windows_made("new-data")};
  items.push_back({.name = "g/new-program", .data = "new new-program", .unix_mode = 0100755});
  auto done = f.install(f.publish("modes.zip", test::build_zip(items)));
  ::umask(mask);
  ASSERT_TRUE(done) << done.error().detail;
  const std::pair<const char*, fs::perms> after[] = {
      {"vkt.exe", fs::perms(0755)},     {"tool", fs::perms(0750)},
      {"private.cfg", fs::perms(0600)}, {"new-data", fs::perms(0644)},
      {"new-program", fs::perms(0755)},
  };
  for (const auto& [name, perms] : after) {
    EXPECT_EQ(read_file(f.place.game_dir / name), std::string("new ") + name);
    EXPECT_EQ(fs::status(f.place.game_dir / name).permissions(), perms) << name;
  }
}
#endif

TEST(Install, WithoutALengthTheTotalIsTheReleaseSize) {
  Fixture f;
  std::string zip = make_zip({{"g/vkt.exe", noise(700000)}});
  Release release = f.publish("c.zip", zip, "/chunked/");
  ASSERT_TRUE(f.install(release));
  ASSERT_FALSE(f.events.empty());
  for (const auto& [done, total] : f.events)
    EXPECT_EQ(total, 0u);
  // Without a total the last piece is reported only when it completes another 256 KiB.
  EXPECT_GT(f.events.back().first + 262144, zip.size());

  f.events.clear();
  release.size = zip.size();
  ASSERT_TRUE(f.install(release));
  EXPECT_EQ(f.events.front().second, zip.size());
}

TEST(Install, RefusedPackagesLeaveTheGameFolderAsItWas) {
  Fixture f;
  write_file(f.place.game_dir / "vkt.exe", "old game");
  write_file(f.place.game_dir / "update-files.txt", "vkt.exe\n");
  auto before = test::folder_tree(f.place.game_dir);
  std::string good = make_zip({{"g/vkt.exe", "new"}});

  struct Case {
    const char* name;
    std::string zip;
    std::string player;
  };
  std::string unpack = "Update failed: can't unpack the update: ";
  const Case cases[] = {
      {"traversing", make_zip({{"g/vkt.exe", "new"}, {"g/../../escaped.txt", "x"}}),
       unpack + "the entry g/../../escaped.txt points outside the update"},
      {"parent first", make_zip({{"../escaped.txt", "x"}, {"g/vkt.exe", "new"}}),
       unpack + "the entry ../escaped.txt points outside the update"},
      {"backslashes", make_zip({{"g/vkt.exe", "new"}, {"g\\..\\..\\escaped.txt", "x"}}),
       unpack + "the entry g\\..\\..\\escaped.txt points outside the update"},
      {"absolute", make_zip({{"g/vkt.exe", "new"}, {"/tmp/escaped.txt", "x"}}),
       unpack + "the entry /tmp/escaped.txt has an absolute path"},
      {"drive", make_zip({{"g/vkt.exe", "new"}, {"C:/escaped.txt", "x"}}),
       unpack + "the entry C:/escaped.txt has an absolute path"},
      {"linked", make_zip({{"g/link", "/etc", 0120777}, {"g/vkt.exe", "new"}}),
       unpack + "the entry g/link is a symbolic link"},
      {"device", make_zip({{"g/vkt.exe", "new"}, {"g/con.txt", "x"}}),
       unpack + "the entry g/con.txt points outside the update"},
      {"not a zip", "just some bytes", unpack + "it is not a ZIP archive"},
      {"game at the top", make_zip({{"vkt.exe", "new"}, {"readme.txt", "r"}}),
       "Update failed: the update holds no game"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = f.install(f.publish("bad.zip", c.zip));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().player, c.player);
    EXPECT_EQ(test::folder_tree(f.place.game_dir), before);
    EXPECT_FALSE(fs::exists(f.root / "escaped.txt"));
    EXPECT_FALSE(fs::exists(f.place.data_dir / "vkt-update"));
  }

  // One digit off: the damaged-download sentence, and still nothing changed.
  Release damaged = f.publish("good.zip", good);
  damaged.sha256[10] = damaged.sha256[10] == '0' ? '1' : '0';
  auto result = f.install(damaged);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().player, "Update failed: the download arrived damaged; try again.");
  EXPECT_EQ(result.error().detail, "download " + damaged.url + ": the file is damaged (SHA-256 " +
                                       test::sha256_hex(good) + ", expected " + damaged.sha256 +
                                       ")");
  EXPECT_EQ(test::folder_tree(f.place.game_dir), before);
}

TEST(Install, DownloadFailuresNameTheServer) {
  Fixture f;
  test::RawServer cutter([](int fd) {
    test::read_request_head(fd);
    test::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nPK");
  });
  struct Case {
    std::string url;
    std::string github_web;
    std::string player;
  };
  const Case cases[] = {
      {f.server.base() + "/pkg/missing.zip", "https://github.test",
       "Update failed: the download couldn't reach the download server (the request was refused, "
       "HTTP 404)."},
      {f.server.base() + "/limited", f.server.base(),
       "Update failed: GitHub is limiting downloads from your connection; try again later."},
      {cutter.base() + "/p.zip", "https://github.test",
       "Update failed: the download couldn't reach the download server (the connection was cut)."},
      {"http://objects.githubusercontent.invalid/p.zip", "https://github.test",
       "Update failed: the download couldn't reach the download server (your network couldn't "
       "find it)."},
      {"http://release.githubusercontent.com.invalid/p.zip", "https://github.test",
       "Update failed: the download couldn't reach the download server (your network couldn't "
       "find it)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    f.sources.github_web = c.github_web;
    Release release{"0.9.0", c.url, std::string(64, 'a'), 0, "", "", ""};
    auto result = f.install(release);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().player, c.player);
    EXPECT_TRUE(result.error().detail.starts_with("download " + c.url + ": "));
  }

  // A data folder that can't be made.
  write_file(f.root / "file", "");
  f.place.data_dir = f.root / "file" / "data";
  auto result = f.install(f.publish("x.zip", make_zip({{"g/vkt.exe", "x"}})));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().player.starts_with("Update failed: can't make " +
                                                utf8_of(f.place.data_dir / "vkt-update") + ": "));
  EXPECT_TRUE(result.error().player.ends_with(" (is the folder read-only?)"));
}

// Ends the program and waits until it has: Windows keeps a running program's file.
void end(platform::Child& child) {
  (void)child.terminate();
  for (int i = 0; i < 250; ++i) {
    auto ended = child.poll();
    if (!ended || *ended) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST(Install, AFileInUseIsMovedAsideAndReplaced) {
  Fixture f;
  // A running program can't be written over, only renamed: the launcher's own case.
  fs::copy_file(VKT_STAND_IN_GAME, f.place.game_dir / "runner.exe");
  std::string old_bytes = read_file(f.place.game_dir / "runner.exe");
  const platform::EnvVar env[] = {{"VKT_STANDIN_RUN_MS", "30000"}};
  auto running = platform::spawn(f.place.game_dir / "runner.exe", {}, f.root.path(), env);
  ASSERT_TRUE(running) << running.error();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  auto result = f.install(f.publish(
      "p.zip", make_zip({{"g/vkt.exe", "game"}, {"g/runner.exe", "new runner", 0100755}})));
  auto still_running = running->poll();
  end(*running);
  ASSERT_TRUE(result) << result.error().detail;
  ASSERT_TRUE(still_running && !*still_running);
  EXPECT_EQ(read_file(f.place.game_dir / "runner.exe"), "new runner");
  EXPECT_TRUE(executable(f.place.game_dir / "runner.exe"));
  EXPECT_EQ(read_file(f.place.game_dir / "runner.exe.old"), old_bytes);
  EXPECT_EQ(read_file(f.place.game_dir / "update-files.txt"), "runner.exe\nvkt.exe\n");
}

#ifdef _WIN32
// The uninstall entry exists on Windows only: an installed copy's successful install tells it the
// new version through `reg`; a failed install, and any install of a portable copy, leave it alone.
TEST(Install, AnInstalledCopyTellsTheUninstallEntryItsVersion) {
  const std::string key =
      "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" VKT_INSTALLER_ID "_is1";
  auto display_version = [&key]() -> std::optional<std::string> {
    char value[64];
    DWORD size = sizeof value;
    if (::RegGetValueA(HKEY_CURRENT_USER, key.c_str(), "DisplayVersion", RRF_RT_REG_SZ, nullptr,
                       value, &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return std::string(value);
  };
  ::RegDeleteKeyValueA(HKEY_CURRENT_USER, key.c_str(), "DisplayVersion");
  ASSERT_EQ(display_version(), std::nullopt);

  Fixture f;
  Release release = f.publish("p.zip", make_zip({{"g/vkt.exe", "game"}}));
  ASSERT_TRUE(f.install(release));
  EXPECT_EQ(display_version(), std::nullopt) << "a portable copy";

  f.place.installed = true;
  Release damaged = release;
  damaged.sha256[0] = damaged.sha256[0] == '0' ? '1' : '0';
  ASSERT_FALSE(f.install(damaged));
  EXPECT_EQ(display_version(), std::nullopt) << "a failed install";

  ASSERT_TRUE(f.install(release));
  EXPECT_EQ(display_version(), "0.9.0");
  ::RegDeleteKeyValueA(HKEY_CURRENT_USER, key.c_str(), "DisplayVersion");
}
#else
// The macOS bundle: moved aside whole and replaced; its AppTranslocation path is macOS's, so this
// row is not Windows'.
TEST(Install, ReplacesTheBundleItRunsFrom) {
  Fixture f;
  fs::path bundle = f.root / "Velmoor Quenra.app";
  f.place.game_dir = bundle / "Contents" / "MacOS";
  f.place.bundle = bundle;
  fs::create_directories(f.place.game_dir);
  write_file(f.place.game_dir / "vkt.exe", "old");
  write_file(bundle / ".old", "not touched");  // a bundle.old from long ago is removed
  fs::create_directories(f.root / "Velmoor Quenra.app.old" / "stale");

  std::string zip = make_zip({{"Velmoor Quenra.app/Contents/MacOS/vkt.exe", "new", 0100755},
                              {"Velmoor Quenra.app/Contents/Info.plist", "plist"}});
  auto result = f.install(f.publish("b.zip", zip));
  ASSERT_TRUE(result) << result.error().detail;
  EXPECT_EQ(read_file(f.place.game_dir / "vkt.exe"), "new");
  EXPECT_EQ(read_file(bundle / "Contents" / "Info.plist"), "plist");
  EXPECT_EQ(read_file(f.root / "Velmoor Quenra.app.old" / "Contents" / "MacOS" / "vkt.exe"), "old");
  EXPECT_FALSE(fs::exists(f.root / "Velmoor Quenra.app.old" / "stale"));

  auto no_game = f.install(f.publish("n.zip", make_zip({{"x/vkt.exe", "new"}})));
  ASSERT_FALSE(no_game);
  EXPECT_EQ(no_game.error().player, "Update failed: the update holds no game");

  fs::path translocated = f.root / "private" / "AppTranslocation" / "X" / "Velmoor Quenra.app";
  f.place.bundle = translocated;
  auto refused = f.install(f.publish("b.zip", zip));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().player,
            "Update failed: macOS runs Velmoor Quenra from a read-only copy: move it to "
            "Applications, start it again, then update");
}
#endif

// What the next start does with a replacement cut short, from the journal and the files it left:
// undone while new files were still being written, finished once they were all whole, undone
// again when the replacement had failed. The player's files stay, and a journal of another game
// folder is not this one's to settle.
TEST(Install, TheNextStartFinishesOrUndoesACutShortReplacement) {
  struct Case {
    const char* name;
    JournalState state;
    std::map<std::string, std::string> left;  // the game folder after the cut
    std::map<std::string, std::string> settled;
  };
  const std::map<std::string, std::string> old_version = {
      {"a.dll", "old a"}, {"update-files.txt", "a.dll\nvkt.exe\n"}, {"vkt.exe", "old game"}};
  const std::map<std::string, std::string> new_version = {
      {"a.dll", "new a"},      {"a.dll.old", "old a"},
      {"b.txt", "new b"},      {"update-files.txt", "a.dll\nb.txt\nvkt.exe\n"},
      {"vkt.exe", "new game"}, {"vkt.exe.old", "old game"}};
  const Case cases[] = {
      {"new files half written",
       JournalState::preparing,
       {{"a.dll", "old a"},
        {"a.dll.vkt-new", "new a"},
        {"update-files.txt", "a.dll\nvkt.exe\n"},
        {"vkt.exe", "old game"},
        {"vkt.exe.vkt-new", "new g"}},
       old_version},
      {"cut while renaming",
       JournalState::applying,
       {{"a.dll", "old a"},
        {"a.dll.vkt-new", "new a"},
        {"b.txt.vkt-new", "new b"},
        {"update-files.txt", "a.dll\nvkt.exe\n"},
        {"update-files.txt.vkt-new", "a.dll\nb.txt\nvkt.exe\n"},
        {"vkt.exe.old", "old game"},
        {"vkt.exe.vkt-new", "new game"}},
       new_version},
      {"cut while undoing a failure",
       JournalState::undoing,
       {{"a.dll.old", "old a"},
        {"a.dll", "new a"},
        {"b.txt", "new b"},
        {"update-files.txt", "a.dll\nvkt.exe\n"},
        {"update-files.txt.vkt-new", "a.dll\nb.txt\nvkt.exe\n"},
        {"vkt.exe", "old game"}},
       old_version},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir root;
    fs::path game = root / "game";
    fs::path data = root / "data";
    fs::create_directories(data);
    write_file(game / "vkt.ini", "player settings\n");
    for (const auto& [name, bytes] : c.left)
      write_file(game / name, bytes);
    Journal journal{
        c.state,
        game,
        {{"vkt.exe", true}, {"a.dll", true}, {"b.txt", false}, {"update-files.txt", true}}};
    ASSERT_TRUE(write_journal(data, journal));

    // Another game folder's journal (the data folder is shared) is left alone.
    journal.game_dir = root / "elsewhere";
    ASSERT_TRUE(write_journal(data, journal));
    EXPECT_TRUE(settle_install(game, data));
    EXPECT_TRUE(fs::exists(journal_path(data)));

    journal.game_dir = game;
    ASSERT_TRUE(write_journal(data, journal));
    EXPECT_TRUE(settle_install(game, data));
    auto expected = c.settled;
    expected["vkt.ini"] = "player settings\n";
    for (auto& [name, bytes] : expected)
      bytes = test::sha256_hex(bytes);
    EXPECT_EQ(test::folder_tree(game), expected);
    EXPECT_FALSE(fs::exists(journal_path(data)));
  }
}

// The order in which an install's steps are undone: the failing step cleans up after itself, the
// ones before it are undone last first, and nothing after it runs.
TEST(InstallSteps, AFailureUndoesTheStepsBeforeItLastFirst) {
  std::vector<std::string> log;
  auto step = [&log](std::string name, bool fails, bool undoable) {
    Step s;
    s.run = [&log, name, fails]() -> InstallOutcome {
      log.push_back("run " + name);
      if (fails) return std::unexpected(install_failure(name + " failed"));
      return {};
    };
    if (undoable) s.undo = [&log, name] { log.push_back("undo " + name); };
    return s;
  };
  std::vector<Step> steps = {step("a", false, true), step("b", false, false),
                             step("c", false, true), step("d", true, true), step("e", false, true)};
  auto outcome = run_steps(steps);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().player, "Update failed: d failed");
  EXPECT_EQ(log,
            (std::vector<std::string>{"run a", "run b", "run c", "run d", "undo c", "undo a"}));

  log.clear();
  steps[3].run = []() -> InstallOutcome { throw std::runtime_error("no room"); };
  outcome = run_steps(steps);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().detail, "no room");
  EXPECT_EQ(log, (std::vector<std::string>{"run a", "run b", "run c", "undo c", "undo a"}));

  log.clear();
  steps.erase(steps.begin() + 3);
  EXPECT_TRUE(run_steps(steps));
  EXPECT_EQ(log, (std::vector<std::string>{"run a", "run b", "run c", "run e"}));
}

}  // namespace
}  // namespace vkt::update
