// The whole launcher in its real window, driven as a player drives it: clicks and key presses
// through the X server at the places where WebKit lays out the page's controls. A script added
// to the page only reports what the page shows (its texts and where its controls are).

#include <atomic>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "loopback.hpp"
#include "support/zip_maker.hpp"
#include "window_fixture.hpp"

namespace vkt::test {
namespace {

namespace fs = std::filesystem;

// Reports what the page shows each time it changes: the texts a player reads and the centre of
// each control the test presses.
constexpr const char* kProbe = R"(
(function () {
  function box(node) {
    if (!node || node.closest('[hidden]') || !node.getClientRects().length) return null;
    var r = node.getBoundingClientRect();
    return {text: node.textContent.trim(), x: Math.round(r.left + r.width / 2),
            y: Math.round(r.top + r.height / 2), disabled: !!node.disabled};
  }
  function text(id) {
    var node = document.getElementById(id);
    return node && !node.closest('[hidden]') ? node.textContent.trim() : null;
  }
  var last = '';
  function look() {
    if (!(window.vktBoot && window.vktBoot.started)) return;
    var seen = {
      page: document.body.getAttribute('data-page'),
      title: text('home-title'),
      news: document.querySelectorAll('#news:not([hidden]) li').length,
      notes: text('notes-title'),
      status: text('status'),
      played: text('fact-played'),
      primary: box(document.getElementById('primary')),
      secondary: box(document.getElementById('secondary')),
      notesButton: box(document.querySelector('.nav [data-page="notes"]')),
      readNotes: box(document.getElementById('read-notes'))
    };
    var json = JSON.stringify(seen);
    if (json === last) return;
    last = json;
    window.webkit.messageHandlers.vkt.postMessage(JSON.stringify({test: seen}));
  }
  new MutationObserver(look).observe(document.documentElement,
      {subtree: true, childList: true, characterData: true, attributes: true});
  setInterval(look, 250);
})();
)";

struct Entry {
  std::string name;
  std::string bytes;
  unsigned mode = 0100644;
};

std::string make_zip(const std::vector<Entry>& entries) {
  std::vector<ZipItem> items;
  for (const Entry& e : entries)
    items.push_back({.name = e.name, .data = e.bytes, .deflated = true, .unix_mode = e.mode});
  return build_zip(items);
}

std::string noise(size_t size) {
  std::mt19937 random(11);
  std::string bytes(size, '\0');
  for (char& c : bytes)
    c = static_cast<char>(random());
  return bytes;
}

// Every file below a folder with its bytes; left out are what the launcher writes there as it goes
// (its log, the disc check's record and the install lock: the game folder is the data folder here)
// and the hidden folders where the test puts the window's XDG data and caches.
std::map<std::string, std::string> tree(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (auto e = fs::recursive_directory_iterator(folder); e != fs::recursive_directory_iterator();
       ++e) {
    std::string name = fs::relative(e->path(), folder).string();
    if (name.starts_with(".")) {
      e.disable_recursion_pending();
      continue;
    }
    if (e->is_regular_file() && name != "launcher.log" && name != "iso-check.txt" &&
        name != "vkt-update.lock") {
      out[name] = read_file(e->path());
    }
  }
  return out;
}

// The names of a tree's files, for messages that would otherwise print whole files.
std::vector<std::string> names(const std::map<std::string, std::string>& files) {
  std::vector<std::string> out;
  for (const auto& [name, bytes] : files)
    out.push_back(name + " (" + std::to_string(bytes.size()) + " bytes)");
  return out;
}

constexpr const char* kNotes =
    "## What's new\n\n**Faster loading**\n- Tracks load in half the time. Menus too.\n"
    "**Rider names**\n- Names keep their case.\n\n## Commits\n- abc1234 developer line\n";

// A release source on loopback that publishes 0.9.0 in GitHub's form; its package comes in
// 256 KiB pieces a little apart, so that the footer shows the download going. While `damaged`
// holds, one byte of the package differs from the published digest.
class ReleaseSource {
 public:
  explicit ReleaseSource(std::string package) : package_(std::move(package)) {
    server_.routes().Get("/latest", [this](const httplib::Request&, httplib::Response& res) {
      json release = {
          {"tag_name", "v0.9.0"},
          {"html_url", "https://github.com/velmoor-quenra/velmoor-quenra/releases/tag/v0.9.0"},
          {"body", kNotes},
          {"published_at", "2020-03-05T12:00:00Z"},
          {"assets", json::array({{{"name", "VelmoorQuenra-0.9.0-linux.zip"},
                                   {"browser_download_url", server_.base() + "/package.zip"},
                                   {"size", package_.size()},
                                   {"digest", "sha256:" + sha256_hex(package_)}}})}};
      res.set_content(dump(release), "application/json");
    });
    server_.routes().Get("/package.zip", [this](const httplib::Request&, httplib::Response& res) {
      std::string bytes = package_;
      if (damaged) bytes[bytes.size() / 2] ^= 1;
      res.set_content_provider(bytes.size(), "application/zip",
                               [bytes](size_t offset, size_t, httplib::DataSink& sink) {
                                 std::this_thread::sleep_for(std::chrono::milliseconds(120));
                                 size_t n = std::min<size_t>(262144, bytes.size() - offset);
                                 sink.write(bytes.data() + offset, n);
                                 return true;
                               });
    });
    server_.start();
  }
  std::string url() const { return server_.base() + "/latest"; }
  std::atomic<bool> damaged{false};

 private:
  std::string package_;
  WebServer server_;
};

class LauncherRun : public WindowTest {
 protected:
  // The game folder of a player: the stand-in game, the reference disc, and time played so far.
  void SetUp() override {
    fs::copy_file(VKT_STAND_IN_GAME, game / "vkt.exe");
    fs::copy_file(VKT_REFERENCE_IMAGE, disc);
    fs::create_directories(game / "saves");
    write_file(game / "saves" / "playtime.txt", "58\n");
    write_file(page_dir / "probe.js", kProbe);
  }

  LauncherOptions options(const fs::path& program) {
    LauncherOptions o{.program = program, .game_dir = game.path(), .display = server.name()};
    o.env.push_back({"VKT_TEST_SCRIPT", (page_dir / "probe.js").string()});
    // Nothing leaves the machine: the race server is a loopback port where nothing listens.
    o.env.push_back({"VKT_NET_SERVER", "ws://127.0.0.1:" + std::to_string(closed_port()) + "/"});
    return o;
  }

  // The page's reports until one satisfies `wanted`; fails with the last one seen.
  json until(LauncherProcess& launcher, const std::function<bool(const json&)>& wanted,
             std::chrono::seconds timeout = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    json seen;
    while (std::chrono::steady_clock::now() < deadline) {
      try {
        seen = launcher.report(std::chrono::milliseconds(500));
      } catch (const std::runtime_error&) {
        continue;
      }
      if (wanted(seen)) return seen;
    }
    ADD_FAILURE() << "the page never showed what the test waited for; last seen:\n"
                  << seen.dump(2) << "\n"
                  << launcher.stderr_text();
    throw std::runtime_error("timed out");
  }

  void press(Window window, const json& control) {
    Rect frame = x.geometry(window);
    x.focus(window);
    x.click(frame.x + control["x"].get<int>(), frame.y + control["y"].get<int>());
  }

  // The page reports a change before the window has painted it: the picture is taken a moment
  // later.
  void screenshot(Window window, const std::string& name) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    fs::create_directories(VKT_SCREENSHOT_DIR);
    x.save_png(x.geometry(window), std::string(VKT_SCREENSHOT_DIR) + "/" + name + ".png");
  }

  fs::path disc = game / "Velmoor Torvane (USA).iso";
};

bool text_is(const json& seen, const char* key, const std::string& text) {
  return seen[key].is_string() && seen[key] == text;
}
bool button_is(const json& seen, const char* key, const std::string& text) {
  return seen[key].is_object() && seen[key]["text"] == text && !seen[key]["disabled"];
}

TEST_F(LauncherRun, APlayerReadsTheNewsUpdatesAndTheLauncherRestartsIntoTheNewVersion) {
  // The player's launcher is a copy in the game folder, as a release unpacks it; the new version's
  // launcher only leaves a marker beside itself when it starts, and proves it started.
  fs::path launcher_file = game / "velmoor-quenra";
  fs::copy_file(VKT_TESTING_LAUNCHER, launcher_file);
  write_file(game / "vkt.ini", "iso = " + disc.string() + "\n");
  std::string new_game = noise(3000000);
  const char* marker_script =
      "#!/bin/sh\necho \"started with $# arguments\" > \"$(dirname \"$0\")/restarted\"\n"
      "echo started > \"$VKT_UPDATE_TRIAL\"\n";
  ReleaseSource source(make_zip({{"VelmoorQuenra-0.9.0/vkt.exe", new_game, 0100755},
                                 {"VelmoorQuenra-0.9.0/velmoor-quenra", marker_script, 0100755}}));
  source.damaged = true;

  LauncherOptions o = options(launcher_file);
  o.env.push_back({"VKT_UPDATE_URL", source.url()});
  LauncherProcess launcher(o);
  Window window = wait_for_window();

  // The Play page shows the news and the footer offers the update.
  json seen = until(launcher, [](const json& s) {
    return text_is(s, "title", "New in 0.9.0") && button_is(s, "primary", "Update");
  });
  EXPECT_EQ(seen["news"], 2);
  EXPECT_EQ(seen["status"], "Version 0.9.0 is ready, 3 MB");
  EXPECT_EQ(seen["secondary"]["text"], "Play 0.8.12");

  // The patch notes, from the rail.
  press(window, seen["notesButton"]);
  seen = until(launcher, [](const json& s) { return s["page"] == "notes"; });
  EXPECT_EQ(seen["notes"], "What's new in 0.9.0");
  std::map<std::string, std::string> before = tree(game.path());

  // A damaged download: the footer says so, offers to try again, and the folder stays as it was.
  press(window, seen["primary"]);
  until(launcher, [](const json& s) {
    return s["status"].get<std::string>().starts_with("Downloading 0.9.0, ");
  });
  seen = until(launcher, [](const json& s) { return button_is(s, "secondary", "Try again"); });
  EXPECT_EQ(seen["status"], "Update failed: the download arrived damaged; try again.");
  EXPECT_TRUE(button_is(seen, "primary", "Play")) << seen;
  screenshot(window, "launcher-update-failed");
  std::map<std::string, std::string> after = tree(game.path());
  EXPECT_TRUE(after == before) << testing::PrintToString(names(after)) << " instead of "
                               << testing::PrintToString(names(before));

  // The package arrives whole the second time: the footer shows the download, then the launcher
  // ends and its new version starts.
  source.damaged = false;
  press(window, seen["secondary"]);
  seen = until(launcher, [](const json& s) {
    return text_is(s, "status", "Downloading 0.9.0, 1 of 3 MB") && s["primary"]["disabled"] == true;
  });
  EXPECT_EQ(seen["primary"]["text"], "Updating");
  EXPECT_TRUE(seen["secondary"].is_null());
  screenshot(window, "launcher-updating");
  EXPECT_EQ(launcher.wait(std::chrono::seconds(30)), 0) << launcher.stderr_text();

  std::string restarted;
  for (int i = 0; i < 100 && restarted.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    restarted = read_file(game / "restarted");
  }
  EXPECT_EQ(restarted, "started with 0 arguments\n");
  EXPECT_EQ(read_file(game / "vkt.exe"), new_game);
  EXPECT_EQ(read_file(launcher_file), marker_script);
  EXPECT_EQ(read_file(game / "update-files.txt"), "velmoor-quenra\nvkt.exe\n");
  EXPECT_EQ(read_file(game / "vkt.ini"), before["vkt.ini"]);
}

TEST_F(LauncherRun, APlayerChoosesTheDiscInTheDialogPlaysAndComesBack) {
  write_file(game / "vkt.ini", "auto_update = off\n");
  LauncherOptions o = options(VKT_TESTING_LAUNCHER);
  o.env.push_back({"VKT_STANDIN_RUN_MS", "2500"});
  LauncherProcess launcher(o);
  Window window = wait_for_window();

  json seen = until(launcher, [](const json& s) { return button_is(s, "primary", "Choose disc"); });
  EXPECT_EQ(seen["status"], "No disc image yet");
  EXPECT_TRUE(seen["played"].is_null()) << seen;

  // The file dialog: the location typed, as a player would.
  press(window, seen["primary"]);
  auto dialog =
      x.wait_for_window("Choose your Velmoor Torvane (USA) disc image", std::chrono::seconds(10));
  ASSERT_TRUE(dialog) << launcher.stderr_text();
  // A busy machine may draw the dialog after it is mapped and drop the first keys: the path is
  // typed again while the dialog stays open.
  const char* title = "Choose your Velmoor Torvane (USA) disc image";
  for (int attempt = 0; attempt < 3 && x.count_windows(title) > 0; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    x.focus(*dialog);
    x.chord("Control_L", "l");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x.type(disc.string());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x.key("Return");
    for (int i = 0; i < 50 && x.count_windows(title) > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  seen = until(launcher, [](const json& s) {
    return button_is(s, "primary", "Play") && text_is(s, "status", "Disc image checked and saved");
  });
  EXPECT_EQ(seen["title"], "Ready to ride");

  // PLAY: the game runs; when it takes the focus the window minimizes; when it ends the window
  // comes back with the focus and the time played shows.
  press(window, seen["primary"]);
  until(launcher, [](const json& s) {
    return s["primary"].is_object() && s["primary"]["text"] == "Running";
  });
  x.take_minimize_requests(window);
  x.focus_other_window();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(x.take_minimize_requests(window), 1);
  seen = until(launcher, [](const json& s) { return text_is(s, "played", "1 min played"); });
  EXPECT_TRUE(button_is(seen, "primary", "Play")) << seen;
  bool focused = false;
  for (int i = 0; i < 40 && !focused; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    focused = x.focused_top_level() == window;
  }
  EXPECT_TRUE(focused);
  EXPECT_GE(std::stoi(read_file(game / "saves" / "playtime.txt")), 60);
  screenshot(window, "launcher-played");
}

}  // namespace
}  // namespace vkt::test
