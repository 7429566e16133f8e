// The call envelope every host carries. A call comes in as {"id": N, "call": "name", "args": {..}}
// and its answer goes out as {"id": N, "ok": true, "value": V} or {"id": N, "ok": false,
// "error": E}; an event goes out as {"event": "name", "payload": P}. The window's messages carry
// no id (each has a reply of its own), so neither do their answers. Hosts only move these texts;
// reading and building them happens here. Pure functions of their arguments: any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "launcher/commands.hpp"

namespace vkt {

// Whether a host's calls carry an id that their answers repeat.
enum class Ids { carried, none };

// The most one message may be: the size of its JSON text and how deeply its values nest. Real
// calls are a few kilobytes and a few levels deep.
inline constexpr std::size_t kMaxCallSize = 1024 * 1024;
inline constexpr int kMaxCallDepth = 64;

// A call ready to run.
struct Call {
  std::optional<json> id;  // what the answer repeats; none where calls carry no id
  const Command* command = nullptr;
  json args;  // always an object
};

// A message's JSON value, read within the bounds above before any value is built; else the answer
// text that refuses it.
std::expected<json, std::string> read_message(std::string_view text, Ids ids);

// The call a message asks for; else the answer text that refuses it (not a call, args that are
// not an object, a name the command table does not hold).
std::expected<Call, std::string> read_call(const json& message, Ids ids);

// read_message, then read_call.
std::expected<Call, std::string> read_call(std::string_view text, Ids ids);

// Runs the call through the command table and gives its answer text.
std::string run_call(const Call& call, App& app, Services& services);

// The answer text for an answer: the id first where there is one.
std::string answer_text(const std::optional<json>& id, const Answer& answer);

// The answer text refusing a message too long to be read at all.
std::string too_large_answer(Ids ids);

// The text of an event.
std::string event_text(std::string_view event, const json& payload);

}  // namespace vkt
