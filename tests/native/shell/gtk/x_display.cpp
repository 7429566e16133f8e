/*
 * Runs a private Xvfb server for the window tests and acts on it the way a user would. XServer
 * starts Xvfb, learns the display number it chose through a pipe, and asks it to stop with SIGTERM
 * when destroyed. XDisplay connects to that server, finds top-level windows by title or by
 * override-redirect, reads their geometry and screen pixels, and fakes pointer and key input
 * through XTest. It also listens on the root window so that minimize requests queue as events,
 * which take_minimize_requests drains and counts.
 */
#include "x_display.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace vkt::test {

namespace {

// Prefers _NET_WM_NAME read as UTF8_STRING, where the length limit of 1024 counts 32-bit units. It
// falls back to WM_NAME through XFetchName, and returns nullopt when a window has neither.
std::optional<std::string> window_title(Display* display, Window window) {
  Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    std::string title(reinterpret_cast<char*>(data), count);
    XFree(data);
    return title;
  }
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name != nullptr) {
    std::string title(name);
    XFree(name);
    return title;
  }
  return std::nullopt;
}

// Only direct children of the root that are viewable and whose title matches exactly are kept; a
// window with no title never matches. Order follows XQueryTree's stacking order, bottom first.
std::vector<Window> mapped_top_levels(Display* display, const std::string& title) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  std::vector<Window> found;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
    if (attributes.map_state != IsViewable) continue;
    if (window_title(display, children[i]) == title) found.push_back(children[i]);
  }
  if (children) XFree(children);
  return found;
}

// Windows come and go while the test looks at them (the toolkit's own short-lived ones): a request
// about a window that is already gone fails, and the caller sees that failure, not an exit.
int ignore_errors(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

// Each channel must be within tolerance, inclusive. For example, (0x1b, 0x15, 0x2f) is near
// kGround with a tolerance of 2.
bool Rgb::near(Rgb other, int tolerance) const {
  return std::abs(r - other.r) <= tolerance && std::abs(g - other.g) <= tolerance &&
         std::abs(b - other.b) <= tolerance;
}

// -displayfd makes Xvfb pick a free display number and write it to the given descriptor. The write
// end is kept open only in the child and closed here, so the read below sees end of file if Xvfb
// exits without writing.
XServer::XServer(int width, int height) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::string fd = std::to_string(ready[1]);
  try {
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    xvfb_.emplace(ChildOptions{
        .args = {"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
        .in = Stream::null,
        .out = Stream::null,
        .err = Stream::null,
        .keep_fds = {ready[1]}});
  } catch (const std::runtime_error&) {
    ::close(ready[0]);
    ::close(ready[1]);
    throw std::runtime_error("Xvfb did not start (is it installed?)");
  }
  ::close(ready[1]);
  // Xvfb writes the display number once it accepts connections.
  std::string number;
  char c = 0;
  pollfd wait_for{ready[0], POLLIN, 0};
  // Each byte waits up to 20 s, and reading stops at the newline. For example, "1\n" gives the
  // name ":1". A timeout or end of file leaves the number empty.
  while (::poll(&wait_for, 1, 20000) > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n') {
    number += c;
  }
  ::close(ready[0]);
  if (number.empty()) {
    xvfb_.reset();  // killed and reaped
    throw std::runtime_error("Xvfb did not start (is it installed?)");
  }
  name_ = ":" + number;
}

XServer::~XServer() {
  // Asked, not killed, so that it removes its lock file and socket.
  xvfb_->signal(SIGTERM);
  // Waiting reaps the process, so the next server can start with no leftover child.
  xvfb_->wait();
}

XDisplay::XDisplay(const std::string& name) {
  // The handler is installed process-wide before the connection opens, so errors from later
  // requests about vanished windows never end the test.
  XSetErrorHandler(ignore_errors);
  display_ = XOpenDisplay(name.c_str());
  if (display_ == nullptr) throw std::runtime_error("can't open the X display " + name);
  // Minimize requests are client messages to the root window; a client that listens for
  // substructure changes there sees them.
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  // The sync puts the root selection in place before any test action that could trigger a minimize
  // request.
  XSync(display_, False);
}

XDisplay::~XDisplay() {
  // The helper window from focus_other_window exists only if it was ever needed.
  if (other_) XDestroyWindow(display_, other_);
  XCloseDisplay(display_);
}

// Polls every 50 ms until the deadline and returns the first match. It returns nullopt on timeout.
std::optional<Window> XDisplay::wait_for_window(const std::string& title,
                                                std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    auto found = mapped_top_levels(display_, title);
    if (!found.empty()) return found.front();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

int XDisplay::count_windows(const std::string& title) {
  return static_cast<int>(mapped_top_levels(display_, title).size());
}

// With popups true it lists override-redirect windows such as menus; with false, ordinary top
// levels. The helper window is always left out.
std::vector<Window> XDisplay::mapped_windows(bool popups) {
  Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
  unsigned count = 0;
  std::vector<Window> found;
  if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (children[i] == other_ || !XGetWindowAttributes(display_, children[i], &attributes)) {
      continue;
    }
    if (attributes.map_state == IsViewable && (attributes.override_redirect != 0) == popups) {
      found.push_back(children[i]);
    }
  }
  if (children) XFree(children);
  return found;
}

Rect XDisplay::geometry(Window window) {
  XWindowAttributes attributes{};
  // The attributes start zeroed, so a window that is gone reads as size 0.
  XGetWindowAttributes(display_, window, &attributes);
  int x = 0, y = 0;
  Window child = 0;
  // Translating the window's origin to the root gives its position on the screen; the size
  // excludes any border.
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  return {x, y, attributes.width, attributes.height};
}

std::vector<Rgb> XDisplay::pixels(Rect area) {
  // The image is read from the root window. If the area reaches past the screen the request fails,
  // and the null result is thrown.
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), area.x, area.y,
                            static_cast<unsigned>(area.width), static_cast<unsigned>(area.height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) throw std::runtime_error("can't read the screen");
  std::vector<Rgb> out;
  out.reserve(static_cast<size_t>(area.width) * static_cast<size_t>(area.height));
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      unsigned long pixel = XGetPixel(image, x, y);
      // The fixed shifts assume Xvfb's 24-bit layout, with red in bits 16 to 23, green in 8 to 15
      // and blue in 0 to 7. Pixels come out row by row, so (x, y) sits at index y × width + x.
      out.push_back({static_cast<std::uint8_t>((pixel & image->red_mask) >> 16),
                     static_cast<std::uint8_t>((pixel & image->green_mask) >> 8),
                     static_cast<std::uint8_t>(pixel & image->blue_mask)});
    }
  }
  XDestroyImage(image);
  return out;
}

void XDisplay::move_pointer(int x, int y) {
  // Screen −1 means the screen the pointer is on; the sync makes the motion reach the server
  // before the next step.
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  XSync(display_, False);
}

void XDisplay::press(bool down) {
  // Button 1 is the left button.
  XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
  XSync(display_, False);
}

// The pauses let the toolkit see the pointer arrive before the press, and the press before the
// release.
void XDisplay::click(int x, int y) {
  move_pointer(x, y);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  press(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  press(false);
}

void XDisplay::key(const char* keysym_name) {
  // The name is a keysym name such as "Escape".
  KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym_name));
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  XSync(display_, False);
}

// Each character's code is used directly as its Latin-1 keysym. Shift is held when the key's
// unshifted symbol differs; for example, 'A' maps to the key whose base symbol is 'a'. Characters
// that no key types throw.
void XDisplay::type(std::string_view text) {
  KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
  for (char c : text) {
    KeySym sym =
        static_cast<KeySym>(static_cast<unsigned char>(c));  // Latin-1 keysyms are the characters
    KeyCode code = XKeysymToKeycode(display_, sym);
    if (code == 0) throw std::runtime_error(std::string("no key types ") + c);
    bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != sym;
    if (shifted) XTestFakeKeyEvent(display_, shift, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(display_, shift, False, CurrentTime);
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The modifier is held down around a full press and release of the key.
void XDisplay::chord(const char* modifier, const char* keysym_name) {
  KeyCode held = XKeysymToKeycode(display_, XStringToKeysym(modifier));
  XTestFakeKeyEvent(display_, held, True, CurrentTime);
  key(keysym_name);
  XTestFakeKeyEvent(display_, held, False, CurrentTime);
  XSync(display_, False);
}

// The pixels are packed as RGB with a row stride of width × 3. The pixbuf borrows the bytes
// without copying them, having no destroy function, so it is released before the vector goes out
// of scope.
void XDisplay::save_png(Rect area, const std::string& file) {
  std::vector<Rgb> shown = pixels(area);
  std::vector<guchar> bytes;
  bytes.reserve(shown.size() * 3);
  for (const Rgb& p : shown) {
    bytes.insert(bytes.end(), {p.r, p.g, p.b});
  }
  GdkPixbuf* image =
      gdk_pixbuf_new_from_data(bytes.data(), GDK_COLORSPACE_RGB, FALSE, 8, area.width, area.height,
                               area.width * 3, nullptr, nullptr);
  GError* error = nullptr;
  gboolean saved = gdk_pixbuf_save(image, file.c_str(), "png", &error, nullptr);
  g_object_unref(image);
  if (!saved) {
    std::string why = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    throw std::runtime_error("can't save " + file + ": " + why);
  }
}

// Makes a 64 × 64 window titled "the game" once, so that tests can move the focus away from the
// launcher; later calls reuse it.
void XDisplay::focus_other_window() {
  if (other_ == 0) {
    Window root = DefaultRootWindow(display_);
    other_ = XCreateSimpleWindow(display_, root, 0, 0, 64, 64, 0, 0, 0);
    XStoreName(display_, other_, "the game");
    XMapRaised(display_, other_);
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  focus(other_);
}

void XDisplay::focus(Window window) {
  // If the focused window goes away, the focus reverts to its parent.
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  XSync(display_, False);
}

// The focus may sit on an inner window of a top level. This climbs through the parents to the
// child of the root, and returns None, the root or PointerRoot unchanged.
Window XDisplay::focused_top_level() {
  Window focused = 0;
  int revert = 0;
  XGetInputFocus(display_, &focused, &revert);
  Window root = DefaultRootWindow(display_);
  // Walk up to the child of the root that holds the focus.
  while (focused != 0 && focused != root && focused != PointerRoot) {
    Window parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, focused, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == root) return focused;
    focused = parent;
  }
  return focused;
}

// Reads every queued event. It keeps the target window of each WM_CHANGE_STATE client message that
// asks for IconicState, which is how a client asks to be minimized, and drops all other events.
void XDisplay::drain_events() {
  Atom change_state = XInternAtom(display_, "WM_CHANGE_STATE", False);
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == ClientMessage && event.xclient.message_type == change_state &&
        event.xclient.data.l[0] == IconicState) {
      minimize_requests_.push_back(event.xclient.window);
    }
  }
}

int XDisplay::take_minimize_requests(Window window) {
  // The sync makes sure events the server has already sent are queued before the drain.
  XSync(display_, False);
  drain_events();
  // std::erase removes this window's requests and returns how many there were, so a second call
  // gives 0 until new requests arrive.
  int count = static_cast<int>(std::erase(minimize_requests_, window));
  return count;
}

}  // namespace vkt::test
