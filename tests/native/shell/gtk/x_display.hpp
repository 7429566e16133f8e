// A private X server (Xvfb) per test, so window tests neither share a screen, a pointer nor a
// focus with each other, and the test's own connection to it: finds the launcher's window, reads
// its pixels, moves the pointer, clicks, takes the focus away with a window of its own, and
// notices minimize requests. One test thread uses it.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.hpp"

namespace vkt::test {

struct Rgb {
  std::uint8_t r, g, b;
  bool near(Rgb other, int tolerance = 6) const;
};

struct Rect {
  int x, y, width, height;
};

class XServer {
 public:
  // Starts Xvfb on a free display number with one screen of this size; throws when it can't.
  explicit XServer(int width = 1280, int height = 800);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  const std::string& name() const { return name_; }  // ":N"

 private:
  std::optional<ChildProcess> xvfb_;
  std::string name_;
};

class XDisplay {
 public:
  explicit XDisplay(const std::string& name);  // throws when it can't be opened
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  // The mapped top-level window with this title, once it appears.
  std::optional<Window> wait_for_window(const std::string& title,
                                        std::chrono::milliseconds timeout);
  // Top-level windows with this title that are mapped now.
  int count_windows(const std::string& title);
  // Every mapped top-level window other than the test's own: the toolkit's popups (menus,
  // override-redirect) or the rest (dialogs and the launcher's window).
  std::vector<Window> mapped_windows(bool popups);
  Rect geometry(Window window);        // position on the screen and size
  std::vector<Rgb> pixels(Rect area);  // row by row
  // Saves what the screen shows in `area` as a PNG file.
  void save_png(Rect area, const std::string& file);

  // Moves the pointer and presses or clicks the primary button, through XTest.
  void move_pointer(int x, int y);
  void press(bool down);
  void click(int x, int y);
  void key(const char* keysym_name);
  // Types text as key presses (Shift where a character needs it), and a key with a modifier held.
  void type(std::string_view text);
  void chord(const char* modifier, const char* keysym_name);

  // Maps a window of the test's own and gives it the focus, as a game's window would take it.
  void focus_other_window();
  void focus(Window window);
  Window focused_top_level();

  // Minimize (iconify) requests sent for `window` since the last call.
  int take_minimize_requests(Window window);

  Display* raw() { return display_; }

 private:
  void drain_events();

  Display* display_ = nullptr;
  Window other_ = 0;
  std::vector<Window> minimize_requests_;
};

}  // namespace vkt::test
