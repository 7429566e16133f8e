// server_status: the race server named by the setting `server` (VKT_NET_SERVER first), asked
// for its lobby list on a worker thread.
#include "launcher/bodies.hpp"
#include "online/server_status.hpp"
#include "settings/ini.hpp"

namespace vkt::bodies {

Answer server_status(App& app, const json&, Services&) {
  return online::server_status(settings::launcher_setting(app.data_dir, "server"));
}

}  // namespace vkt::bodies
