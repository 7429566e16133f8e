// The command table: every name the page may call, where it runs, the arguments read before the
// body runs, and the body. Hosts only carry calls to this table (launcher/envelope.hpp) and
// answers and events back.
// Bodies return the answer or the English error text the page shows; no exception leaves them.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "launcher/app.hpp"
#include "launcher/services.hpp"

namespace vkt {

using Answer = std::expected<json, std::string>;
using Body = Answer (*)(App& app, const json& args, Services& services);

// window: one at a time on the window thread, in arrival order. worker: on a worker thread, may
// overlap. saves: one at a time in arrival order on one thread of their own, so that a save
// waiting for another process's lock on vkt.ini never holds the window.
enum class Runs { window, worker, saves };

enum class ArgType {
  text,
  unsigned_integer,  // a whole number >= 0
  integer32,         // a whole number that fits 32 bits
  object,
  object_or_array,
};

struct Arg {
  std::string_view name;
  ArgType type;
};

struct Command {
  std::string_view name;
  Runs runs;
  std::span<const Arg> args;
  Body body;
};

std::span<const Command> commands();

// The entry for a name, or nullptr.
const Command* find_command(std::string_view name);

// Reads the command's arguments and runs its body. A missing or mistyped argument fails without
// running the body; an exception escaping the body becomes its text.
Answer run_command(const Command& command, App& app, const json& args, Services& services);

}  // namespace vkt
