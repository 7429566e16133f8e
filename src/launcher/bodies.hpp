// The command bodies, one declaration per table entry; each lives in the file of its subsystem.
#pragma once

#include "launcher/commands.hpp"

namespace vkt::bodies {

// game_commands.cpp
Answer play(App& app, const json& args, Services& services);
Answer stop_game(App& app, const json& args, Services& services);
// snapshot.cpp
Answer snapshot(App& app, const json& args, Services& services);
// links.cpp
Answer open_link(App& app, const json& args, Services& services);
Answer open_folder(App& app, const json& args, Services& services);
// disc_commands.cpp
Answer pick_disc(App& app, const json& args, Services& services);
Answer check_disc(App& app, const json& args, Services& services);
// settings_commands.cpp
Answer rider_name(App& app, const json& args, Services& services);
Answer save_setting(App& app, const json& args, Services& services);
Answer settings_schema(App& app, const json& args, Services& services);
// controls_commands.cpp
Answer controls_edit(App& app, const json& args, Services& services);
Answer controls_state(App& app, const json& args, Services& services);
Answer controls_schema(App& app, const json& args, Services& services);
// update_commands.cpp
Answer check_update(App& app, const json& args, Services& services);
Answer install_update(App& app, const json& args, Services& services);
// server_commands.cpp
Answer server_status(App& app, const json& args, Services& services);

}  // namespace vkt::bodies
