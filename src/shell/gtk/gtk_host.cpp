#include "shell/gtk/window.hpp"

namespace vkt {

// Placeholder until the window lands.
std::expected<void, std::string> run_window(App&) {
  return std::unexpected("this build has no window yet");
}

}  // namespace vkt
