// The coded form of the launcher's sentences: every row of the sentence table matches its own
// sentence and no earlier row takes it, the real sentence sites give texts the table knows, every
// row has its key in all eight string tables (same placeholders, translated), and no player
// sentence in the sources is left out of the table.
#include "launcher/sentences.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "build_info.hpp"
#include "disc/releases.hpp"
#include "disc/verdict.hpp"
#include "launcher/commands.hpp"
#include "launcher/envelope.hpp"
#include "net/failure.hpp"
#include "recording_services.hpp"
#include "settings/ini.hpp"
#include "settings/save.hpp"
#include "support/temp_dir.hpp"
#include "update/check.hpp"

namespace vkt::test {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = VKT_SOURCE_DIR;

std::set<std::string> placeholders(std::string_view text) {
  std::set<std::string> names;
  static const std::regex kPlaceholder(R"(\{(\w+)\})");
  std::string copy(text);
  for (std::sregex_iterator it(copy.begin(), copy.end(), kPlaceholder), end; it != end; ++it)
    names.insert((*it)[1]);
  return names;
}

// The template with each placeholder filled: a word placeholder with a word, any other with a
// sample that holds the template's own separators, so the matcher has to find the right cut.
std::string filled(std::string_view english, json& params) {
  std::string text;
  params = json::object();
  while (!english.empty()) {
    std::size_t open = english.find('{');
    if (open == std::string_view::npos) {
      text += english;
      break;
    }
    std::size_t close = english.find('}', open);
    text += english.substr(0, open);
    std::string name(english.substr(open + 1, close - open - 1));
    if (is_word_placeholder(name)) {
      text += "the connection was cut";
      params[name] = json{{"code", "native.why.cut"}, {"params", json::object()}};
    } else {
      std::string sample = "/tmp/a b (c) " + name + ".d";
      text += sample;
      params[name] = sample;
    }
    english.remove_prefix(close + 1);
  }
  return text;
}

TEST(Sentences, EveryRowMatchesItsOwnSentence) {
  std::set<std::string_view> keys;
  for (const Sentence& row : sentences()) {
    EXPECT_TRUE(keys.insert(row.key).second) << "twice: " << row.key;
    json params;
    std::string text = filled(row.english, params);
    std::optional<json> coded = coded_form(text);
    ASSERT_TRUE(coded) << text;
    EXPECT_EQ((*coded)["code"], row.key) << text << " (an earlier row takes it)";
    EXPECT_EQ((*coded)["params"], params) << text;
  }
  // Each word, in a word placeholder, travels as its own coded form.
  for (const Sentence& word : sentence_words()) {
    EXPECT_TRUE(keys.insert(word.key).second) << "twice: " << word.key;
    json word_params;
    std::string phrase = filled(word.english, word_params);
    std::optional<json> coded = coded_form("Couldn't reach the race server (" + phrase + ").");
    ASSERT_TRUE(coded) << phrase;
    EXPECT_EQ((*coded)["code"], "native.server.unreachable");
    EXPECT_EQ((*coded)["params"]["why"], (json{{"code", word.key}, {"params", word_params}}));
  }
}

TEST(Sentences, TextsTheTableDoesNotHoldStayUncoded) {
  // The last: longer than any sentence, though its start and end would match.
  for (const std::string& text : std::vector<std::string>{
           "", "replaced by a newer check", "command play not found",
           "Couldn't reach the race server (a new kind of failure).",
           "The file isn't there any more. And more.", "not opening " + std::string(5000, 'x')}) {
    EXPECT_FALSE(coded_form(text)) << text;
  }
}

// The real sentence sites: every failure kind in every sentence it fills, the disc's verdicts,
// every other release of the game.
TEST(Sentences, RealSentencesAreCoded) {
  using net::Kind;
  std::vector<std::string> texts;
  for (Kind kind : {Kind::Offline, Kind::TimedOut, Kind::Tls, Kind::Refused, Kind::Cut, Kind::Http,
                    Kind::BadAnswer, Kind::RateLimited, Kind::Other}) {
    for (int status : {403, 503}) {
      update::FetchFailure failure{kind, status, "detail"};
      texts.push_back(update::one_source_sentence(failure));
      for (Kind other : {Kind::Offline, Kind::TimedOut, Kind::Http, Kind::Other}) {
        texts.push_back(update::two_source_sentence(failure, {other, 404, "detail"}));
        texts.push_back(update::two_source_sentence({other, 500, "detail"}, failure));
      }
      for (bool them : {false, true}) {
        std::string words = net::kind_words(kind, status, them);
        texts.push_back("Couldn't reach the race server (" + words + ").");
        texts.push_back("Update failed: the download couldn't reach GitHub (" + words + ").");
        texts.push_back("Update failed: the download couldn't reach the download server (" + words +
                        ").");
      }
    }
  }
  TempDir temp;
  texts.push_back(*disc::disc_problem(temp.path() / "missing.iso"));
  { std::ofstream(temp.path() / "notes.iso") << std::string(64 * 1024, 'n'); }
  texts.push_back(*disc::disc_problem(temp.path() / "notes.iso"));
  std::string table(disc::release_table());
  static const std::regex kRelease(R"re(\nOTHER_RELEASE\("([^"]*)")re");
  int releases = 0;
  for (std::sregex_iterator it(table.begin(), table.end(), kRelease), end; it != end; ++it) {
    auto release = disc::find_release(table, disc::boot_file_key((*it)[1].str()));
    ASSERT_TRUE(release);
    texts.push_back("This is " + release->description +
                    ". Velmoor Quenra needs the USA disc (QVUS-40418) for now. More: " +
                    disc::releases_link(table));
    ++releases;
  }
  EXPECT_GT(releases, 0);
  // A chosen file's name the settings file can't keep: each reason is a sentence of its own.
  for (std::string_view value :
       {std::string_view("a\nb"), std::string_view("a\"b"), std::string_view("a\0b", 3)}) {
    std::string text = settings::save_failure(*settings::value_problem(value));
    ASSERT_TRUE(coded_form(text)) << text;
    EXPECT_NE((*coded_form(text))["code"], "native.settings.cantSave") << text;
  }

  for (const std::string& text : texts) {
    std::optional<json> coded = coded_form(text);
    ASSERT_TRUE(coded) << text;
    // A word that fell through to free text would show English inside a translated sentence.
    for (const auto& [name, value] : (*coded)["params"].items()) {
      if (is_word_placeholder(name)) {
        EXPECT_TRUE(value.is_object()) << text;
      }
    }
  }
  EXPECT_EQ(dump(*coded_form(update::one_source_sentence({Kind::Http, 503, ""}))),
            R"({"code":"native.check.ownFailed","params":{"why":{"code":"native.why.httpServer",)"
            R"("params":{"status":"503"}},"version":")" +
                std::string(build::version) + R"("}})");
}

json read_table(const std::string& code) {
  std::ifstream in(kSource / "ui" / "lang" / (code + ".json"));
  std::stringstream text;
  text << in.rdbuf();
  json table = json::parse(text.str(), nullptr, false);
  EXPECT_TRUE(table.is_object()) << code;
  return table;
}

// Texts that rightly read the same in a translation: a brand name.
const std::set<std::string_view> kSameEverywhere = {"native.host.github"};

TEST(Sentences, EveryRowInEveryLanguage) {
  std::vector<Sentence> rows(sentences().begin(), sentences().end());
  rows.insert(rows.end(), sentence_words().begin(), sentence_words().end());
  json english = read_table("en");
  for (const Sentence& row : rows) {
    ASSERT_TRUE(english.contains(row.key)) << row.key;
    EXPECT_EQ(english[row.key], row.english) << "the English table must say what the site says";
  }
  // No key of the family without its row.
  for (const auto& [key, text] : english.items()) {
    if (!key.starts_with("native.")) continue;
    EXPECT_TRUE(std::ranges::any_of(rows, [&](const Sentence& row) { return row.key == key; }))
        << key << " is in the English table but not in the sentence table";
  }
  for (const std::string code : {"de", "es", "fr", "it", "ja", "pt-BR", "zh-Hans"}) {
    json table = read_table(code);
    for (const Sentence& row : rows) {
      auto it = table.find(row.key);
      if (it == table.end() || !it->is_string()) {
        ADD_FAILURE() << code << ": no text for " << row.key;
        continue;
      }
      const std::string& text = it->get_ref<const std::string&>();
      EXPECT_EQ(placeholders(text), placeholders(row.english)) << code << " " << row.key;
      if (!kSameEverywhere.contains(row.key)) {
        EXPECT_NE(text, row.english) << code << " leaves " << row.key << " in English";
      }
    }
  }
}

// Literals in the sources that a player would read: they open like a sentence ("Update failed: ",
// "Couldn't ...", "Close the game ..."), or they are a failure's words (what std::unexpected,
// install_failure and InstallFailure take), joined with the literals next to them. Each must be
// part of a row of the table, or be listed below as no player's sentence.
const std::set<std::string> kNotForPlayers = {
    // Developers' and hosts' texts: calls the page never makes this way.
    "the args of a call must be an object",
    "command ",
    " not found",
    "command install_update: the argument release must be a release as check_update gave it",
    "no such layout: ",
    "not an edit: ",
    // The page recognises it and shows nothing.
    "replaced by a newer check",
    // The file dialog's English words for a caller that sends none (the page sends its own).
    "Choose your Velmoor Torvane (USA) disc image",
    "Disc images",
    // The logged detail beside an update's sentence, and the log's own lines.
    "download ",
    "not enough room on the disk for the update: it needs ",
    "another launcher is installing an update",
    "the backup ",
    "update check: GitHub failed (",
    "update check: ",
    "update to ",
    "download: more than the ",
    // Refusals of values the page never sends (it offers only the table's keys and choices).
    "not a setting: a name longer than ",
    "not a setting: ",
    "the value of ",
    "not a window size: ",
    // The settings schema's hint for other hosts; the page shows its own row.name.hint.
    "Up to 12 letters, digits, spaces or dashes.",
};

std::vector<std::string> source_files() {
  std::vector<std::string> files;
  for (const char* folder :
       {"src/launcher", "src/update", "src/disc", "src/online", "src/settings", "src/net"}) {
    for (const auto& entry : fs::recursive_directory_iterator(kSource / folder)) {
      std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || name == "sentences.cpp" || name == "bindings_tables.cpp")
        continue;
      // The HTTP clients' texts are details for the log; the player reads the failure's kind.
      if (entry.path().parent_path().filename() == "curl" ||
          entry.path().parent_path().filename() == "winhttp" || name.starts_with("http."))
        continue;
      if (name.ends_with(".cpp") || name.ends_with(".hpp")) files.push_back(entry.path().string());
    }
  }
  return files;
}

bool in_table(const std::string& literal) {
  auto holds = [&](const Sentence& row) {
    return row.english.find(literal) != std::string_view::npos;
  };
  return std::ranges::any_of(sentences(), holds) || std::ranges::any_of(sentence_words(), holds);
}

TEST(Sentences, NoPlayerSentenceLeftOutOfTheTable) {
  // A string literal, or several side by side, with what stands right before it.
  static const std::regex kLiteral(R"re(([\w{(]*)\s*((?:"(?:[^"\\\n]|\\.)*"\s*)+))re");
  static const std::regex kPiece(R"re("((?:[^"\\\n]|\\.)*)")re");
  static const std::regex kSentenceStart(R"(^[A-Z][a-z']* [a-z].* .*)");
  int seen = 0;
  for (const std::string& file : source_files()) {
    std::ifstream in(file);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    // Comments quote sentences too; only code says them.
    static const std::regex kComment(R"(//[^\n]*)");
    text = std::regex_replace(text, kComment, "");
    for (std::sregex_iterator it(text.begin(), text.end(), kLiteral), end; it != end; ++it) {
      std::string before = (*it)[1];
      std::string joined;
      std::string pieces = (*it)[2];
      for (std::sregex_iterator p(pieces.begin(), pieces.end(), kPiece); p != end; ++p)
        joined += (*p)[1];
      if (joined.find('\\') != std::string::npos) continue;  // escapes: no sentence has one
      const bool failure = before.ends_with("unexpected(") ||
                           before.ends_with("install_failure(") ||
                           before.ends_with("InstallFailure{");
      if (before.ends_with("include")) continue;
      if (!failure && !std::regex_match(joined, kSentenceStart)) continue;
      if (kNotForPlayers.contains(joined)) continue;
      ++seen;
      const bool covered = in_table(joined) || (before.ends_with("install_failure(") &&
                                                in_table("Update failed: " + joined));
      EXPECT_TRUE(covered) << file << ": \"" << joined
                           << "\" reads like a player's sentence but no row of "
                              "src/launcher/sentences.cpp holds it";
    }
  }
  EXPECT_GT(seen, 30);  // the scan finds the sentences it is meant to
}

TEST(Sentences, ErrorAnswersCarryTheCodedFormBesideTheText) {
  std::string line = answer_text(json(7), std::unexpected(std::string("No disc image is chosen.")));
  EXPECT_EQ(line, R"({"id":7,"ok":false,"error":"No disc image is chosen.",)"
                  R"("code":"native.disc.notChosen","params":{}})");
  EXPECT_EQ(answer_text(json(8), std::unexpected(std::string("replaced by a newer check"))),
            R"({"id":8,"ok":false,"error":"replaced by a newer check"})");
}

// The file dialog asks in the words the page sends; a caller that sends none, or something that
// is no short line of text, gets the English ones.
TEST(Sentences, TheFileDialogTakesThePagesWords) {
  App app;
  RecordingServices services;
  const json cases[] = {
      {{"title", "Wähle dein Disc-Image"}, {"filter", "Disc-Images"}},
      json::object(),
      {{"title", ""}, {"filter", 7}},
      {{"title", std::string(201, 'x')}, {"filter", "a\nb"}},
  };
  for (const json& args : cases) {
    EXPECT_EQ(run_command(*find_command("pick_disc"), app, args, services), json(nullptr));
  }
  const std::string english = "Choose your Velmoor Torvane (USA) disc image | Disc images";
  EXPECT_EQ(services.dialogs(), (std::vector<std::string>{"Wähle dein Disc-Image | Disc-Images",
                                                          english, english, english}));
}

}  // namespace
}  // namespace vkt::test
