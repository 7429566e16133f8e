// The race server's status: its lobby list asked over HTTP(S) and reduced to the number of
// public races, their riders and the lowest launcher version it accepts. Any thread; blocks.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "net/http.hpp"

namespace vkt::online {

// The server address (wss://host, ws://host:port, https://...) made into its lobby list address:
// trailing "/" removed, wss:// and ws:// turned into https:// and http://, "/v1/lobbies" added.
std::string status_address(std::string_view server);

// {"races", "riders", "min_version"} from the lobby list; anything else in it is ignored.
json reduce_status(const json& answer);

// Asks the server at `server` (the setting's value) and reduces its answer, or fails with a
// sentence naming the cause.
std::expected<json, std::string> server_status(std::string_view server,
                                               const net::HttpOptions& http = {});

}  // namespace vkt::online
