/*
 * Reads a host's message text into a JSON value within size and nesting bounds, checks that it is
 * a call naming a known command with object args, and builds answer and event texts. read_message
 * checks the size first, then runs a SAX pass that counts nesting without building values, and
 * only then runs the full parse. read_call then checks the message's shape and looks up the
 * command. Each refusal is already a finished answer text built by answer_text, so a host can send
 * it unchanged.
 */
#include "launcher/envelope.hpp"

#include <utility>

#include "launcher/sentences.hpp"

namespace vkt {

namespace {

// Walks the text without building it and stops at the first value nested too deeply.
class DepthCheck final : public nlohmann::json_sax<json> {
 public:
  // Set only by enter, so read_message can tell a too-deep refusal from a syntax error when
  // sax_parse returns false for either.
  bool too_deep = false;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  // Returning false ends the pass while too_deep stays false, so the caller answers with the
  // general not-a-call refusal.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool enter() {
    // Example: the 65th nested opening makes depth_ 65, which is more than 64, so too_deep is set
    // and the false return stops parsing before anything deeper is read.
    too_deep = ++depth_ > kMaxCallDepth;
    return !too_deep;
  }
  bool leave() {
    --depth_;
    return true;
  }
  int depth_ = 0;
};

// Where calls carry an id, an answer to a message whose id is unknown carries a null one.
std::optional<json> unknown_id(Ids ids) {
  // Where calls carry ids, every answer has an id field, so one that cannot be matched is null;
  // otherwise the field is left out.
  if (ids == Ids::carried) return json(nullptr);
  return std::nullopt;
}

std::string refusal(Ids ids, std::string error) {
  return answer_text(unknown_id(ids), std::unexpected(std::move(error)));
}

std::string not_a_call(Ids ids) {
  if (ids == Ids::carried) {
    return refusal(ids,
                   "not a call: each line must be a JSON object with a numeric id and a text "
                   "call");
  }
  return refusal(ids, "not a call: the message must be a JSON object with a text call");
}

}  // namespace

std::expected<json, std::string> read_message(std::string_view text, Ids ids) {
  // The size is checked before either parse, so an oversized text is never scanned.
  if (text.size() > kMaxCallSize) return std::unexpected(too_large_answer(ids));
  DepthCheck check;
  if (!json::sax_parse(text, &check)) {
    if (check.too_deep) {
      return std::unexpected(refusal(ids, "not a call: values may nest at most " +
                                              std::to_string(kMaxCallDepth) + " levels deep"));
    }
    return std::unexpected(not_a_call(ids));
  }
  // This second parse builds the value. With exceptions off, a failure gives a discarded value
  // instead of throwing; depth was already bounded by the pass above.
  json message = json::parse(text, nullptr, false);
  if (message.is_discarded()) return std::unexpected(not_a_call(ids));
  return message;
}

std::expected<Call, std::string> read_call(const json& message, Ids ids) {
  if (!message.is_object()) return std::unexpected(not_a_call(ids));
  auto call = message.find("call");
  if (call == message.end() || !call->is_string()) return std::unexpected(not_a_call(ids));
  std::optional<json> id;
  if (ids == Ids::carried) {
    auto it = message.find("id");
    // Any JSON number is accepted, integer or floating, and the answer repeats it as it came.
    if (it == message.end() || !it->is_number()) return std::unexpected(not_a_call(ids));
    id = *it;
  }

  json args = json::object();
  // A missing or null args leaves the empty object, which keeps Call::args an object in every
  // case.
  if (auto it = message.find("args"); it != message.end() && !it->is_null()) {
    if (!it->is_object()) {
      // The id is known by now, so this refusal repeats it, unlike the shape refusals above, which
      // use the unknown-id form.
      return std::unexpected(
          answer_text(id, std::unexpected("the args of a call must be an object")));
    }
    args = *it;
  }
  // call was checked to be a string above, so get_ref finds the type it asks for.
  const std::string& name = call->get_ref<const std::string&>();
  const Command* command = find_command(name);
  if (command == nullptr) {
    return std::unexpected(answer_text(id, std::unexpected("command " + name + " not found")));
  }
  return Call{std::move(id), command, std::move(args)};
}

std::expected<Call, std::string> read_call(std::string_view text, Ids ids) {
  auto message = read_message(text, ids);
  if (!message) return std::unexpected(std::move(message.error()));
  return read_call(*message, ids);
}

std::string run_call(const Call& call, App& app, Services& services) {
  return answer_text(call.id, run_command(*call.command, app, call.args, services));
}

std::string answer_text(const std::optional<json>& id, const Answer& answer) {
  json line = json::object();
  if (id) line["id"] = *id;
  line["ok"] = answer.has_value();
  if (answer) {
    line["value"] = *answer;
  } else {
    line["error"] = answer.error();
    // The page shows a sentence it knows in the player's language; `error` stays the English
    // text every other reader takes.
    if (std::optional<json> coded = coded_form(answer.error())) {
      // When coded_form gives a coded form, its code and params sit beside the English error;
      // otherwise the answer carries the error alone.
      line["code"] = std::move((*coded)["code"]);
      line["params"] = std::move((*coded)["params"]);
    }
  }
  return dump(line);
}

std::string too_large_answer(Ids ids) {
  // Example: 1024 * 1024 divided by 1024 * 1024 is 1, so the text reads "at most 1 MiB"; the
  // integer division would drop any fraction of a MiB.
  return refusal(ids, "not a call: a call may be at most " +
                          std::to_string(kMaxCallSize / (1024 * 1024)) + " MiB of JSON text");
}

std::string event_text(std::string_view event, const json& payload) {
  json line = json::object();
  line["event"] = event;
  line["payload"] = payload;
  return dump(line);
}

}  // namespace vkt
