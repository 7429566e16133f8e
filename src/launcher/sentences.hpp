// The coded form of the launcher's player-facing sentences. Every sentence the native side says to
// the player is a row of one table: its string-table key and its English template, placeholders
// named in braces ("Update failed: the download couldn't reach {server} ({why})."). The sentence
// sites keep building plain English; where a text leaves for the page (an error answer, the
// snapshot's disc problem, a controls message) it is matched against the table, and the match gives
// the key and the filled-in parts, which the page shows in the player's language. A text no row
// matches stays English only. Pure functions of constant tables: any thread.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "common/json.hpp"

namespace vkt {

struct Sentence {
  std::string_view key;
  std::string_view english;
};

// Every player-facing sentence, most specific first: the first row that matches a text gives its
// code.
std::span<const Sentence> sentences();

// Phrases that fill a sentence's word placeholders (a failure's kind, a server's name, another
// release of the game). They are words too, so they travel coded inside the sentence's params.
std::span<const Sentence> sentence_words();

// Whether a placeholder of this name takes a phrase of sentence_words() rather than any text.
bool is_word_placeholder(std::string_view name);

// The coded form of a text: {"code": key, "params": {name: matched text, or a word's own coded
// form}}; none when no row matches the whole text.
std::optional<json> coded_form(std::string_view text);

}  // namespace vkt
