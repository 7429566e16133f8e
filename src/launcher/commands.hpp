// The command table: every name the page may call, where it runs, the arguments read before the
// body runs, and the body. Hosts only carry calls to this table and answers and events back.
// Bodies return the answer or the English error text the page shows; no exception leaves them.
#pragma once

#include <cstddef>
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

enum class Runs { window, worker };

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

// The most one call may be: the size of its JSON text and how deeply its values nest. Real calls
// are a few kilobytes and a few levels deep.
inline constexpr std::size_t kMaxCallSize = 1024 * 1024;
inline constexpr int kMaxCallDepth = 64;

// Reads a call's JSON text within those bounds, checking them before any value is built. Text that
// is not JSON gives the discarded value (the host says why in its own words); an over-limit call
// gives too_large_error() or the depth error.
std::expected<json, std::string> parse_call(std::string_view text);

std::string too_large_error();

// The entry for a name, or nullptr: the host then answers with not_found_error(name).
const Command* find_command(std::string_view name);

std::string not_found_error(std::string_view name);

// Reads the command's arguments and runs its body. A missing or mistyped argument fails without
// running the body; an exception escaping the body becomes its text.
Answer run_command(const Command& command, App& app, const json& args, Services& services);

}  // namespace vkt
