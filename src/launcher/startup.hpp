// Start-up before any window: the arguments, the game and data folders, tidying what an update
// left behind, and the settings file's creation. Runs on the main thread alone; every file step
// is best effort and passes over its failure.
#pragma once

#include <span>
#include <string_view>

#include "launcher/app.hpp"

namespace vkt {

struct Arguments {
  bool play = false;   // --play: the direct start
  bool stdio = false;  // --stdio: the headless host instead of the window
};

// Only whole, exact arguments after the program's own name count; everything else is ignored.
Arguments read_arguments(std::span<const std::string_view> args_after_program);

// Steps 1 to 8: fills the paths and the installed flag of `app`, creates the data folder, finishes
// or undoes an update cut short and removes what updates left behind (nothing while another
// launcher installs), and creates the settings file when it is missing.
void start_up(App& app);

}  // namespace vkt
