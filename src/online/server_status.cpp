/*
 * Turns a race server's address into its lobby-list address, fetches that list as JSON through
 * net::get_text and reduces it to races, riders and min_version. server_status runs these steps in
 * order: status_address, the request, a parse that returns a discarded value instead of throwing,
 * then reduce_status. Every failure, from the network or from the parse, comes back as one
 * sentence that failure builds from a net::Kind.
 */
#include "online/server_status.hpp"

#include <cstdint>

namespace vkt::online {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is never
  // scanned again.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string failure(net::Kind kind, int status) {
  return "Couldn't reach the race server (" + net::kind_words(kind, status, false) + ").";
}

}  // namespace

std::string status_address(std::string_view server) {
  std::string address(server);
  while (!address.empty() && address.back() == '/')
    address.pop_back();
  replace_all(address, "wss://", "https://");
  replace_all(address, "ws://", "http://");
  return address + "/v1/lobbies";
}

json reduce_status(const json& answer) {
  std::uint64_t races = 0;
  std::uint64_t riders = 0;
  std::string min_version;
  if (answer.is_object()) {
    if (auto lobbies = answer.find("lobbies"); lobbies != answer.end() && lobbies->is_array()) {
      // Every element of lobbies counts as a race, whether or not it is an object; only objects
      // can add riders.
      races = lobbies->size();
      for (const json& lobby : *lobbies) {
        if (!lobby.is_object()) continue;
        auto players = lobby.find("players");
        if (players == lobby.end()) continue;
        // Only whole numbers of 0 or more count; a count that would overflow stops at the most.
        if (players->is_number_unsigned()) {
          std::uint64_t add = players->get<std::uint64_t>();
          riders = add > UINT64_MAX - riders ? UINT64_MAX : riders + add;
        }
      }
    }
    if (auto version = answer.find("minVersion"); version != answer.end() && version->is_string()) {
      min_version = version->get<std::string>();
    }
  }
  json out = json::object();
  out["races"] = races;
  out["riders"] = riders;
  out["min_version"] = min_version;
  return out;
}

std::expected<json, std::string> server_status(std::string_view server,
                                               const net::HttpOptions& http) {
  auto body = net::get_text(status_address(server), true, http);
  if (!body) return std::unexpected(failure(body.error().kind, body.error().status));
  json answer = json::parse(*body, nullptr, false);
  if (answer.is_discarded()) return std::unexpected(failure(net::Kind::BadAnswer, 0));
  return reduce_status(answer);
}

}  // namespace vkt::online
