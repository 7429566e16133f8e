// What a host (the GTK window or the stdio host) gives the command table. One Services object
// lives as long as the host; every member may be called from any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace vkt {

enum class WindowOp { show, minimize, unminimize, focus };

class Services {
 public:
  virtual ~Services() = default;

  // Sends an event to every page listener; events from one thread arrive in the order sent.
  virtual void emit(std::string_view event, const json& payload) = 0;

  // Opens the system's file dialog for one existing file and blocks until it closes: the chosen
  // path, or nothing when the player cancelled. Called from a worker thread. `args` are the
  // asking call's arguments: a host without a dialog takes the player's answer from them.
  virtual std::optional<std::filesystem::path> pick_file(std::string_view title,
                                                         std::string_view filter_name,
                                                         std::string_view extension,
                                                         const json& args) = 0;

  // Shows a web address in the browser or a folder in the file manager; the error is the
  // opener's own text.
  virtual std::expected<void, std::string> open(std::string_view target) = 0;

  // Window operations; they do nothing when there is no window.
  virtual void window(WindowOp op) = 0;
  virtual bool has_window() = 0;

  // Whether the host's own standard input and output carry its protocol, so that a game must
  // not inherit them (it gets the null device instead; its standard error stays ours).
  virtual bool speaks_on_standard_streams() { return false; }
};

}  // namespace vkt
