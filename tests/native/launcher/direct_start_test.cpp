// The direct start (`--play`) with the stand-in game and a loopback update source: whether the
// game starts, whether the process ends with it or goes on to the host (the window's stand-in
// here: it answers calls), and what the background update check does.
#include <gtest/gtest.h>

#include "loopback.hpp"
#include "support/child_process.hpp"
#include "support/stdio_client.hpp"
#include "support/zip_maker.hpp"

namespace vkt::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A disc image the disc check accepts, made by xorriso.
const fs::path& usable_image() {
  static TempDir dir;
  static const fs::path image = [] {
    fs::path root = dir / "root";
    fs::create_directories(root);
    write_file(root / "SYSTEM.CNF", "BOOT2 = cdrom0:\\QVUS_404.18;1\r\nVER = 1.00\r\n");
    write_file(root / "DATA.BIN", std::string(4096, 'd'));
    fs::path iso = dir / "disc.iso";
    ProcessResult made =
        run("/usr/bin/xorriso", {"-as", "mkisofs", "-quiet", "-o", iso.string(), root.string()});
    if (made.code != 0) throw std::runtime_error("xorriso failed: " + made.err);
    return iso;
  }();
  return image;
}

std::string game_package(const std::string& game_bytes) {
  return build_zip(
      {{.name = "VelmoorQuenra-99.0.0/vkt.exe", .data = game_bytes, .deflated = true}});
}

// The update source: no offer (an error) until the test makes one.
struct Source : Site {
  std::string package = game_package("new game");
  Source() {
    answer("/latest", 500, "");
    answer("/pkg.zip", 200, package, "application/zip");
  }
  void offer(const std::string& digest) {
    json_at("/latest", {{"version", "99.0.0"},
                        {"platforms", {{"linux", {{"url", "pkg.zip"}, {"sha256", digest}}}}}});
  }
};

struct Case {
  const char* name;
  bool iso_in_env = true;
  const char* iso_line = "";
  int game_exit = 0;
  const char* auto_update = "ask";
  bool offer = false;
  bool damaged = false;
  // What should happen:
  bool game_started = true;
  bool window = false;  // went on to the host
  bool installed = false;
  bool checked = true;
  const char* log = nullptr;  // a text the launcher log must hold
};

TEST(DirectStart, Matrix) {
  const Case cases[] = {
      {.name = "no disc",
       .iso_in_env = false,
       .game_started = false,
       .window = true,
       .checked = false},
      {.name = "disc in the environment, ask", .log = "update check: "},
      {.name = "disc in the settings file",
       .iso_in_env = false,
       .iso_line = "iso",
       .log = "update check: "},
      {.name = "the game asks for an update",
       .game_exit = 85,
       .auto_update = "on",
       .window = true,
       .checked = false},
      {.name = "automatic update", .auto_update = "on", .offer = true, .installed = true},
      {.name = "ask installs nothing", .auto_update = "ask", .offer = true},
      {.name = "off checks nothing", .auto_update = "off", .offer = true, .checked = false},
      {.name = "a failed install is logged",
       .auto_update = "on",
       .offer = true,
       .damaged = true,
       .log = "update to 99.0.0 failed: download "},
      {.name = "another exit code",
       .game_exit = 3,
       .auto_update = "on",
       .offer = true,
       .installed = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Source source;
    if (c.offer) source.offer(c.damaged ? std::string(64, 'a') : sha256_hex(source.package));
    TempDir game;
    fs::copy_file(VKT_STAND_IN_GAME, game / "vkt.exe");
    std::string old_game = read_file(game / "vkt.exe");
    std::string ini = "auto_update = " + std::string(c.auto_update) + "\n";
    if (std::string_view(c.iso_line) == "iso") ini += "iso = " + usable_image().string() + "\n";
    write_file(game / "vkt.ini", ini);

    HostOptions options{game.path(),
                        {{"VKT_UPDATE_URL", source.url("/latest")},
                         {"VKT_STANDIN_EXIT", std::to_string(c.game_exit)},
                         {"VKT_STANDIN_RUN_MS", "300"},
                         {"VKT_STANDIN_RECORD", (game / "record.jsonl").string()}},
                        {"--play"}};
    if (c.iso_in_env) options.env.emplace_back("VKT_ISO", usable_image().string());
    StdioHost host(options);
    // Sent at once: only a launcher that went on to the host reads and answers it.
    int id = host.call("stop_game");
    if (c.window) {
      EXPECT_TRUE(host.answer(id, 30s)["ok"]);
    } else {
      EXPECT_THROW(host.answer(id, 30s), std::runtime_error);
    }
    EXPECT_EQ(host.close_and_wait(), 0);
    EXPECT_EQ(fs::exists(game / "record.jsonl"), c.game_started);
    EXPECT_EQ(read_file(game / "vkt.exe"), c.installed ? "new game" : old_game);
    if (!c.window) {
      EXPECT_EQ(source.asked("/latest") > 0, c.checked);
    }
    std::string log = read_file(game / "launcher.log");
    if (c.log != nullptr) {
      EXPECT_NE(log.find(c.log), std::string::npos) << log;
    } else if (!c.window) {
      EXPECT_EQ(log, "");
    }
    EXPECT_FALSE(fs::exists(game / "vkt-update"));
  }
}

}  // namespace
}  // namespace vkt::test
