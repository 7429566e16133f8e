#include "launcher/sentences.hpp"

#include <algorithm>
#include <vector>

namespace vkt {

namespace {

// To add a sentence: a row here (its English exactly as the site builds it, each varying part a
// placeholder), then the key in every ui/lang table (docs/architecture.md says how).
constexpr Sentence kSentences[] = {
    // The disc image the player chose (the snapshot's disc problem, pick_disc, check_disc).
    {"native.disc.gone", "The file isn't there any more."},
    {"native.disc.cantOpen", "The file can't be opened."},
    {"native.disc.cantRead", "The file can't be read."},
    {"native.disc.noVolume", "It isn't a disc image (no ISO 9660 volume in it)."},
    {"native.disc.noSystemCnf", "It has no SYSTEM.CNF, so it isn't a PlayStation 2 game disc."},
    {"native.disc.incomplete",
     "The disc image is incomplete: it does not hold its whole declared volume."},
    {"native.disc.otherDisc",
     "It is another PlayStation 2 disc, not Velmoor Torvane (USA), QVUS-40418."},
    {"native.disc.otherBoot",
     "It is another PlayStation 2 disc ({boot}), not Velmoor Torvane (USA), QVUS-40418."},
    {"native.disc.otherRelease",
     "This is {release}. Velmoor Quenra needs the USA disc (QVUS-40418) for now. More: {link}"},
    {"native.disc.notChosen", "No disc image is chosen."},
    {"native.disc.onlineRead", "The disc image couldn't be read for the online check: {reason}"},

    // The update check (the footer's line at every start).
    {"native.check.offline", "No internet connection. You can still play {version}."},
    {"native.check.ownLimited",
     "Your update source is limiting checks; try again later. You can still play {version}."},
    {"native.check.ownFailed",
     "Couldn't reach your update source ({why}). You can still play {version}."},
    {"native.check.githubLimited",
     "GitHub is limiting update checks from your connection; try again in an hour. You can still "
     "play {version}."},
    {"native.check.failed",
     "Couldn't reach GitHub or the backup server ({why}). You can still play {version}."},

    // Installing an update.
    {"native.update.notFound",
     "This update isn't the one the last check found; check for updates again."},
    {"native.update.closeGame", "Close the game before installing the update."},
    {"native.update.skipped",
     "Version {version} didn't start on this computer, so updates skip it until a newer version "
     "comes out."},
    {"native.update.putBack",
     "Update failed: {version} didn't start on this computer, so {running} was put back; updates "
     "skip {version} until a newer version comes out."},
    {"native.update.damaged", "Update failed: the download arrived damaged; try again."},
    {"native.update.unsigned",
     "Update failed: the download isn't signed by the project; it was not installed."},
    {"native.update.forged",
     "Update failed: the download's signature isn't the project's; it was not installed."},
    {"native.update.signatureUnreachable",
     "Update failed: the download's signature couldn't be fetched ({why})."},
    {"native.update.keyDamaged",
     "Update failed: this launcher's release key is damaged; download the launcher again from the "
     "project's page."},
    {"native.update.tooLargeToCheck",
     "Update failed: the download is too large to check its signature; it was not installed."},
    {"native.update.limited",
     "Update failed: {server} is limiting downloads from your connection; try again later."},
    {"native.update.unreachable", "Update failed: the download couldn't reach {server} ({why})."},
    {"native.update.noRoom",
     "Update failed: there isn't enough room on the disk for the update (it needs {needed} MB, "
     "{free} MB are free)."},
    {"native.update.busy",
     "Update failed: another launcher is installing an update; try again once it is done."},
    {"native.update.readOnly",
     "Update failed: can't make {path}: {reason} (is the folder read-only?)"},
    {"native.update.unfinished",
     "Update failed: an earlier update to the game folder couldn't be finished or undone"},
    {"native.update.noGame", "Update failed: the update holds no game"},
    {"native.update.translocated",
     "Update failed: macOS runs Velmoor Quenra from a read-only copy: move it to Applications, "
     "start it again, then update"},
    {"native.update.cantUnpack", "Update failed: can't unpack the update: {reason}"},
    {"native.update.cantWriteDownload", "Update failed: can't write the download: {reason}"},
    {"native.update.cantReadDownload", "Update failed: can't read the download {path}: {reason}"},
    {"native.update.cantPlace", "Update failed: can't put the new {path} in place: {reason}"},
    {"native.update.couldntReplace", "Update failed: couldn't replace {name}: {reason}"},
    {"native.update.cantReplace", "Update failed: can't replace {path}: {reason}"},
    {"native.update.cantWrite", "Update failed: can't write {path}: {reason}"},
    // Any other install failure: the system's own words after the launcher's.
    {"native.update.failed", "Update failed: {reason}"},
    {"native.update.noRestartFile", "updated, but can't restart: the launcher's file is unknown"},
    {"native.update.noRestart", "updated, but can't restart: {reason}"},

    // The race server's status.
    {"native.server.unreachable", "Couldn't reach the race server ({why})."},

    // Starting the game, saving settings, opening links.
    {"native.game.noWine",
     "can't start vkt.exe: it is a Windows program and Wine was not found; install Wine or set "
     "VKT_WINE"},
    {"native.game.chosenWineFailed", "can't start vkt.exe: Wine from VKT_WINE ({wine}): {reason}"},
    {"native.game.wineFailed", "can't start vkt.exe: Wine ({wine}): {reason}"},
    {"native.game.cantStart", "can't start vkt.exe: {reason}"},
    {"native.settings.off", "settings are off (VKT_SETTINGS)"},
    // A disc image's path the settings file can't keep (a player's file name may hold these).
    {"native.settings.lineBreak", "can't save vkt.ini: a value can't hold a line break"},
    {"native.settings.quote", "can't save vkt.ini: a value can't hold a double quote (\")"},
    {"native.settings.nul", "can't save vkt.ini: a value can't hold a NUL character"},
    {"native.settings.cantSave", "can't save vkt.ini: {reason}"},
    {"native.link.invalid", "invalid link"},
    {"native.link.refused", "not opening {address}"},

    // A binding's change (controls_edit's message); the labels are the game's own words.
    {"native.bind.badButton", "That button can't be used"},
    {"native.bind.badKey", "That key can't be used"},
    {"native.bind.swapped", "Swapped {first} and {second}"},
    {"native.bind.moved", "{input} moved from {from} to {to}"},
    {"native.bind.notHere", "{target} can't be set on the {device}"},
};

constexpr Sentence kWords[] = {
    // What went wrong with a fetch (the failure kinds' words).
    {"native.why.offline", "your network couldn't find it"},
    {"native.why.offlineBoth", "your network couldn't find them"},
    {"native.why.timedOut", "your connection timed out"},
    {"native.why.tls", "a secure connection couldn't be made"},
    {"native.why.refused", "the connection was refused"},
    {"native.why.cut", "the connection was cut"},
    {"native.why.httpRefused", "the request was refused, HTTP {status}"},
    {"native.why.httpServer", "a server error, HTTP {status}"},
    {"native.why.badAnswer", "the answer wasn't usable"},
    {"native.why.rateLimited", "too many checks from your connection"},
    {"native.why.other", "a network error"},
    // The server a download failure names.
    {"native.host.github", "GitHub"},
    {"native.host.download", "the download server"},
    // The other releases of the game (src/disc/other_releases.txt.in).
    {"native.release.europe", "the European disc (QVES-51870)"},
    {"native.release.japan", "the Japanese release, Kestrun (QVPS-26093)"},
};

constexpr std::size_t kMaxSentenceSize = 4096;

constexpr std::string_view kWordPlaceholders[] = {"why", "server", "release"};

// A template cut into literal text and placeholders.
struct Piece {
  bool placeholder;
  std::string_view text;  // the literal, or the placeholder's name
};

std::vector<Piece> pieces_of(std::string_view english) {
  std::vector<Piece> pieces;
  while (!english.empty()) {
    std::size_t open = english.find('{');
    std::size_t close = open == std::string_view::npos ? open : english.find('}', open);
    if (close == std::string_view::npos) {
      pieces.push_back({false, english});
      break;
    }
    if (open > 0) pieces.push_back({false, english.substr(0, open)});
    pieces.push_back({true, english.substr(open + 1, close - open - 1)});
    english.remove_prefix(close + 1);
  }
  return pieces;
}

std::optional<json> match_in(std::string_view text, std::span<const Sentence> rows);

// Whether text[at..] matches pieces[i..]; fills params on the way. A placeholder takes a non-empty
// part, the shortest first, and a word placeholder only a phrase of the word table.
bool match(const std::vector<Piece>& pieces, std::size_t i, std::string_view text, std::size_t at,
           json& params) {
  if (i == pieces.size()) return at == text.size();
  const Piece& piece = pieces[i];
  if (!piece.placeholder) {
    return text.substr(at).starts_with(piece.text) &&
           match(pieces, i + 1, text, at + piece.text.size(), params);
  }
  const bool last = i + 1 == pieces.size();
  if (at >= text.size()) return false;
  const std::string_view next =
      last || pieces[i + 1].placeholder ? std::string_view() : pieces[i + 1].text;
  for (std::size_t end = last ? text.size() : at + 1; end <= text.size(); ++end) {
    if (!next.empty()) {
      end = text.find(next, end);
      if (end == std::string_view::npos) return false;
    }
    std::string_view part = text.substr(at, end - at);
    json value;
    if (is_word_placeholder(piece.text)) {
      std::optional<json> word = match_in(part, sentence_words());
      if (!word) continue;
      value = std::move(*word);
    } else {
      value = std::string(part);
    }
    // A placeholder named twice takes the same text both times.
    if (auto seen = params.find(std::string(piece.text)); seen != params.end() && *seen != value) {
      continue;
    }
    json tried = params;
    tried[std::string(piece.text)] = std::move(value);
    if (match(pieces, i + 1, text, end, tried)) {
      params = std::move(tried);
      return true;
    }
  }
  return false;
}

std::optional<json> match_in(std::string_view text, std::span<const Sentence> rows) {
  for (const Sentence& row : rows) {
    json params = json::object();
    if (match(pieces_of(row.english), 0, text, 0, params)) {
      json coded = json::object();
      coded["code"] = row.key;
      coded["params"] = std::move(params);
      return coded;
    }
  }
  return std::nullopt;
}

}  // namespace

std::span<const Sentence> sentences() {
  return kSentences;
}

std::span<const Sentence> sentence_words() {
  return kWords;
}

bool is_word_placeholder(std::string_view name) {
  return std::ranges::find(kWordPlaceholders, name) != std::end(kWordPlaceholders);
}

std::optional<json> coded_form(std::string_view text) {
  // A player's sentence is a few lines at most; a longer text (a caller's whole argument echoed
  // back) is left English rather than searched at length.
  if (text.size() > kMaxSentenceSize) return std::nullopt;
  return match_in(text, kSentences);
}

}  // namespace vkt
