// The launcher window: GTK 3 with one WebKitGTK web view showing the page.
#pragma once

#include <expected>
#include <string>

#include "launcher/app.hpp"

namespace vkt {

// Builds the window and runs its event loop until it closes. Fails with the reason when the
// window can't be built.
std::expected<void, std::string> run_window(App& app);

}  // namespace vkt
