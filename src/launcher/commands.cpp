/*
 * Maps every name the page may call to the thread it runs on, the arguments it needs and its body,
 * all held in one constant table. find_command looks a name up in that table and run_command does
 * the rest. run_command first reports to the update trial that the program started, then checks
 * each declared argument for presence and JSON type, and only then calls the body. Any exception
 * from the body becomes the error text of the answer, so callers only ever get an Answer.
 */
#include "launcher/commands.hpp"
#include "update/trial.hpp"

#include <array>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>

#include "launcher/bodies.hpp"

namespace vkt {

namespace {

// The argument lists are constant arrays at namespace scope, so the spans the table keeps point at
// storage that lives as long as the program.
constexpr Arg kOpenLink[] = {{"url", ArgType::text}};
constexpr Arg kRiderName[] = {{"text", ArgType::text}};
constexpr Arg kSaveSetting[] = {{"key", ArgType::text}, {"value", ArgType::text}};
constexpr Arg kControlsEdit[] = {{"device", ArgType::unsigned_integer},
                                 {"edit", ArgType::object_or_array},
                                 {"kind", ArgType::integer32}};
constexpr Arg kInstallUpdate[] = {{"release", ArgType::object}};

// find_command scans this table in order and returns the first match. Commands with an empty
// argument list run their body with whatever arguments arrive.
constexpr std::array kTable = {
    Command{"play", Runs::window, {}, bodies::play},
    Command{"snapshot", Runs::window, {}, bodies::snapshot},
    Command{"stop_game", Runs::window, {}, bodies::stop_game},
    Command{"pick_disc", Runs::worker, {}, bodies::pick_disc},
    Command{"open_link", Runs::window, kOpenLink, bodies::open_link},
    Command{"rider_name", Runs::window, kRiderName, bodies::rider_name},
    Command{"check_disc", Runs::worker, {}, bodies::check_disc},
    Command{"open_folder", Runs::window, {}, bodies::open_folder},
    Command{"save_setting", Runs::saves, kSaveSetting, bodies::save_setting},
    Command{"check_update", Runs::worker, {}, bodies::check_update},
    Command{"controls_edit", Runs::saves, kControlsEdit, bodies::controls_edit},
    Command{"server_status", Runs::worker, {}, bodies::server_status},
    Command{"controls_state", Runs::window, {}, bodies::controls_state},
    Command{"install_update", Runs::worker, kInstallUpdate, bodies::install_update},
    Command{"settings_schema", Runs::window, {}, bodies::settings_schema},
    Command{"controls_schema", Runs::window, {}, bodies::controls_schema},
};

bool has_type(const json& value, ArgType type) {
  switch (type) {
    case ArgType::text:
      return value.is_string();
    case ArgType::unsigned_integer:
      // An integral floating-point number also counts, up to 2^53 (9007199254740992), below which
      // every whole number is exact as a double; the upper bound also keeps the cast to uint64 in
      // range. For example 3.0 passes, 3.5 fails because it casts to 3 and 3.0 != 3.5, and -1.0
      // fails the sign test.
      return value.is_number_unsigned() ||
             (value.is_number_float() && value.get<double>() >= 0 &&
              value.get<double>() <= 9007199254740992.0 &&
              value.get<double>() ==
                  static_cast<double>(static_cast<std::uint64_t>(value.get<double>())));
    case ArgType::integer32: {
      if (value.is_number_integer()) {
        // Unsigned values are compared apart from the signed ones, because reading a large
        // unsigned value as int64 could wrap. For example 3000000000 is refused here.
        if (value.is_number_unsigned()) {
          return value.get<std::uint64_t>() <=
                 static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
        }
        auto n = value.get<std::int64_t>();
        return n >= std::numeric_limits<std::int32_t>::min() &&
               n <= std::numeric_limits<std::int32_t>::max();
      }
      if (value.is_number_float()) {
        double d = value.get<double>();
        // The range test comes before the cast, so the cast to int32 only ever sees values that
        // fit. 2147483647.0 passes, while 1.5 fails because it casts to 1.
        return d >= std::numeric_limits<std::int32_t>::min() &&
               d <= std::numeric_limits<std::int32_t>::max() &&
               d == static_cast<double>(static_cast<std::int32_t>(d));
      }
      return false;
    }
    case ArgType::object:
      return value.is_object();
    case ArgType::object_or_array:
      return value.is_object() || value.is_array();
  }
  return false;
}

// Each phrase finishes the sentence "the argument X must be ...".
std::string_view type_words(ArgType type) {
  switch (type) {
    case ArgType::text:
      return "a text";
    case ArgType::unsigned_integer:
      return "a whole number of 0 or more";
    case ArgType::integer32:
      return "a whole number";
    case ArgType::object:
      return "an object";
    case ArgType::object_or_array:
      return "an object or an array";
  }
  return "a value";
}

}  // namespace

std::span<const Command> commands() {
  return kTable;
}

const Command* find_command(std::string_view name) {
  for (const Command& command : kTable) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

Answer run_command(const Command& command, App& app, const json& args, Services& services) {
  // The first call (the page's, once it loaded) is a new build's proof that it started.
  update::report_started();
  // Arguments are checked in declared order and only the first problem is reported. When args is
  // not an object, the first declared argument counts as missing. Members that are not declared
  // are ignored here.
  for (const Arg& arg : command.args) {
    auto it = args.is_object() ? args.find(arg.name) : args.end();
    if (it == args.end()) {
      return std::unexpected("command " + std::string(command.name) + " needs the argument " +
                             std::string(arg.name));
    }
    if (!has_type(*it, arg.type)) {
      return std::unexpected("command " + std::string(command.name) + ": the argument " +
                             std::string(arg.name) + " must be " +
                             std::string(type_words(arg.type)));
    }
  }
  // The catch-all turns an exception of any other type into a message that names the command.
  try {
    return command.body(app, args, services);
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  } catch (...) {
    return std::unexpected(std::string("unexpected failure in ") + std::string(command.name));
  }
}

}  // namespace vkt
