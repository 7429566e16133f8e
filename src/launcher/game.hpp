// Starting and watching the game; its play time is launcher/play_time's. play and stop_game run
// on the window thread; the watcher has a thread of its own; the focus handler runs on the window
// thread.
#pragma once

#include <expected>
#include <string>

#include "launcher/app.hpp"
#include "launcher/services.hpp"
#include "platform/process.hpp"

namespace vkt {

// Starts game folder/vkt.exe with no arguments, the data folder as working folder and the
// VKT_LAUNCHER, VKT_SETTINGS, VKT_DATA_DIR and VKT_MEMCARD_DIR variables. A Windows vkt.exe on
// Linux runs through Wine, told its paths in Wine's drive form. The error is the system's
// description (or why Wine could not start it). With `streams` quiet, the game's standard input
// and output are the null device.
std::expected<platform::Child, std::string> start_game(
    const App& app, platform::Streams streams = platform::Streams::inherit);

// Called by the window shell for every focus change of the launcher window.
void on_focus_change(App& app, bool focused, Services& services);

// PLAY: starts the game and its watcher unless a game is recorded already. The error is the
// player's message ("can't start vkt.exe: ...").
std::expected<void, std::string> play_game(App& app, Services& services);

// Asks a recorded game to end (SIGTERM on POSIX); its watcher reports the end.
void stop_game(App& app);

}  // namespace vkt
