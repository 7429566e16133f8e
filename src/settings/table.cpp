/*
 * Holds the fixed table of settings and turns text read for a setting into the value the program
 * uses. Each Entry pairs a file key with an environment variable, a default for when nothing is
 * read, a fallback, its accepted choices, an otherwise value for unrecognised non-empty text, a
 * kind and a server flag. find looks an entry up by either name, and canonical_value maps text
 * onto a choice. effective_value combines them: nothing read gives the default, recognised text
 * gives its choice, and other text passes through. input_rule attaches the name character rule to
 * a single entry.
 */
#include "settings/table.hpp"

#include <array>

#include "build_info.hpp"
#include "common/text.hpp"
#include "settings/rider_name.hpp"

namespace vkt::settings {

namespace {

using K = Kind;

// canonical_value matches and returns only each pair's first string, ignoring case. For two-choice
// toggles the order matters: switch words for off map to the first pair and words for on map to
// the second.
constexpr Choice kOffOn01[] = {{"0", "OFF"}, {"1", "ON"}};
// These choices store words, not digits, so a switch word such as "yes" on a toggle using them
// becomes "on".
constexpr Choice kOffOnWords[] = {{"off", "OFF"}, {"on", "ON"}};
// Example: a read "WINDOW" becomes "window" and "3" stays "3". scale has no otherwise value, so
// "9" passes through unchanged.
constexpr Choice kScale[] = {{"1", "1x"}, {"2", "2x"}, {"3", "3x"},
                             {"4", "4x"}, {"5", "5x"}, {"6", "6x"},
                             {"7", "7x"}, {"8", "8x"}, {"window", "Match window"}};
constexpr Choice kWindow[] = {
    {"windowed", "Window"}, {"borderless", "Borderless"}, {"fullscreen", "Fullscreen"}};
// The sizes use the same "WxH" form that raw_value builds from width and height, so a built
// "1280x960" matches a choice.
constexpr Choice kSize[] = {{"monitor", "Monitor size"}, {"896x672", "896x672"},
                            {"1280x960", "1280x960"},    {"1440x1080", "1440x1080"},
                            {"1280x720", "1280x720"},    {"1920x1080", "1920x1080"},
                            {"2560x1440", "2560x1440"}};
constexpr Choice kAspect[] = {{"4:3", "4:3"},
                              {"wide", "Wide"},
                              {"16:9", "16:9"},
                              {"stretch", "Stretch"},
                              {"pixels", "Pixels"}};
constexpr Choice kPresentFilter[] = {{"linear", "Smooth"}, {"point", "Sharp"}};
// This list is shared by brightness, contrast and saturation, each defaulting to "100".
constexpr Choice kPercent50To150[] = {{"50", "50%"},   {"60", "60%"},   {"70", "70%"},
                                      {"80", "80%"},   {"90", "90%"},   {"100", "100%"},
                                      {"110", "110%"}, {"120", "120%"}, {"130", "130%"},
                                      {"140", "140%"}, {"150", "150%"}};
constexpr Choice kGamma[] = {{"0.6", "0.6"}, {"0.7", "0.7"}, {"0.8", "0.8"},
                             {"0.9", "0.9"}, {"1.0", "1.0"}, {"1.1", "1.1"},
                             {"1.2", "1.2"}, {"1.3", "1.3"}, {"1.4", "1.4"}};
constexpr Choice kRenderer[] = {{"native", "Native"}, {"exact", "Exact"}};
// "game" is the default and fallback for stick_dead_zone; the other choices are percentages.
constexpr Choice kDeadZone[] = {{"game", "Game (36%)"}, {"5", "5%"},   {"10", "10%"},
                                {"15", "15%"},          {"20", "20%"}, {"25", "25%"},
                                {"30", "30%"},          {"40", "40%"}, {"50", "50%"}};
constexpr Choice kPrompts[] = {
    {"auto", "Auto"}, {"playstation", "PlayStation"}, {"xbox", "Xbox"}, {"nintendo", "Nintendo"}};
constexpr Choice kFont[] = {{"original", "Original"}, {"sharp", "Sharp"}};
constexpr Choice kFps[] = {{"60", "60 fps"},   {"120", "120 fps"}, {"144", "144 fps"},
                           {"165", "165 fps"}, {"240", "240 fps"}, {"monitor", "Monitor"}};
constexpr Choice kTouchPreset[] = {{"thumb", "Thumb zones"}, {"classic", "Classic pad"}};
constexpr Choice kTouchHand[] = {{"right", "Right"}, {"left", "Left"}};
constexpr Choice kTouchSteer[] = {{"stick", "Stick"}, {"tilt", "Tilt"}, {"dpad", "D-pad"}};
constexpr Choice kTouchSize[] = {{"auto", "Auto"}, {"70", "70%"},   {"75", "75%"},
                                 {"80", "80%"},    {"85", "85%"},   {"90", "90%"},
                                 {"95", "95%"},    {"100", "100%"}, {"105", "105%"}};
constexpr Choice kTouchOpacity[] = {{"25", "25%"}, {"30", "30%"}, {"35", "35%"}, {"40", "40%"},
                                    {"45", "45%"}, {"50", "50%"}, {"55", "55%"}, {"60", "60%"},
                                    {"65", "65%"}, {"70", "70%"}, {"75", "75%"}, {"80", "80%"},
                                    {"85", "85%"}, {"90", "90%"}, {"95", "95%"}, {"100", "100%"}};
constexpr Choice kTouchStick[] = {{"floating", "Floating"}, {"fixed", "Fixed"}};
constexpr Choice kTouchStickRange[] = {{"8", "8 mm"},   {"10", "10 mm"}, {"12", "12 mm"},
                                       {"14", "14 mm"}, {"16", "16 mm"}, {"18", "18 mm"},
                                       {"20", "20 mm"}};
constexpr Choice kTouchTrickStick[] = {
    {"25", "25 mm"}, {"28", "28 mm"}, {"31", "31 mm"}, {"34", "34 mm"}, {"37", "37 mm"}};
constexpr Choice kTouchLabels[] = {{"auto", "Auto"}, {"always", "Always"}, {"off", "Off"}};
constexpr Choice kTouchAttacks[] = {{"flick", "Flick"}, {"buttons", "Buttons"}};
constexpr Choice kTouchStyle[] = {{"actions", "Actions"}, {"symbols", "Symbols"}};
constexpr Choice kTouchVibration[] = {{"0", "Off"}, {"1", "On"}};
constexpr Choice kTouchWithPad[] = {{"hide", "Hide"}, {"show", "Show"}};
// Used by touch_tilt_strength alone, whose default is "50".
constexpr Choice kPercent0To100[] = {{"0", "0%"},   {"10", "10%"}, {"20", "20%"},  {"30", "30%"},
                                     {"40", "40%"}, {"50", "50%"}, {"60", "60%"},  {"70", "70%"},
                                     {"80", "80%"}, {"90", "90%"}, {"100", "100%"}};
constexpr Choice kNames[] = {
    {"off", "Off"}, {"small", "Small"}, {"medium", "Medium"}, {"large", "Large"}};
constexpr Choice kRoomRegion[] = {
    {"auto", "Auto"},    {"weur", "EU West"},    {"eeur", "EU East"},    {"enam", "NA East"},
    {"wnam", "NA West"}, {"apac-ne", "Asia NE"}, {"apac-se", "Asia SE"}, {"oc", "Oceania"}};
constexpr Choice kAutoUpdate[] = {{"ask", "Ask"}, {"on", "Automatic"}, {"off", "Off"}};

// With no choices, canonical_value can only return an otherwise value; text() entries leave that
// empty, so their read text passes through as it is.
constexpr std::span<const Choice> kNone{};

// A text setting whose fallback is its default.
constexpr Entry text(std::string_view key, std::string_view env, std::string_view def = {}) {
  // Default and fallback are the same, and the kind is text with no otherwise value.
  // effective_value thus returns the read text, or the default (empty unless one is given) when
  // nothing was read.
  return {key, env, def, def, kNone, {}, K::text, false};
}

// key, environment variable, default, fallback, choices, otherwise, kind, server flag.
constexpr std::array<Entry, 66> kTable = {{
    text("iso", "VKT_ISO"),
    {"scale", "VKT_SCALE", "2", "2", kScale, "", K::choice, false},
    {"window", "VKT_WINDOW", "borderless", "windowed", kWindow, "", K::choice, false},
    {"size", "", "monitor", "896x672", kSize, "", K::choice, false},
    {"width", "VKT_WINDOW_WIDTH", "monitor", "896", kNone, "", K::text, false},
    {"height", "VKT_WINDOW_HEIGHT", "monitor", "672", kNone, "", K::text, false},
    text("monitor", "VKT_MONITOR"),
    {"widescreen", "VKT_WIDESCREEN", "1", "0", kOffOn01, "", K::toggle, false},
    {"VKT_ASPECT", "VKT_ASPECT", "wide", "4:3", kAspect, "", K::choice, false},
    {"VKT_PRESENT_FILTER", "VKT_PRESENT_FILTER", "linear", "linear", kPresentFilter, "", K::choice,
     false},
    {"brightness", "VKT_BRIGHTNESS", "100", "100", kPercent50To150, "", K::choice, false},
    {"contrast", "VKT_CONTRAST", "100", "100", kPercent50To150, "", K::choice, false},
    {"saturation", "VKT_SATURATION", "100", "100", kPercent50To150, "", K::choice, false},
    {"gamma", "VKT_GAMMA", "1.0", "1.0", kGamma, "", K::choice, false},
    {"renderer", "VKT_RENDER", "native", "exact", kRenderer, "exact", K::choice, false},
    {"skip_movies", "VKT_SKIP_MOVIES", "1", "0", kOffOn01, "1", K::toggle, false},
    {"vibration", "VKT_VIBRATION", "1", "1", kOffOn01, "1", K::toggle, false},
    {"stick_dead_zone", "VKT_STICK_DEAD_ZONE", "game", "game", kDeadZone, "", K::choice, false},
    {"prompts", "VKT_PROMPTS", "auto", "playstation", kPrompts, "", K::choice, false},
    text("keyboard", "VKT_KEYBOARD"),
    text("pad1", "VKT_PAD1"),
    text("pad2", "VKT_PAD2"),
    text("pad3", "VKT_PAD3"),
    text("pad4", "VKT_PAD4"),
    {"textures", "VKT_TEXTURES", "on", "on", kOffOnWords, "on", K::toggle, false},
    text("texture_pack", "VKT_TEXTURE_PACK"),
    text("texture_cache_mb", "VKT_TEXTURE_CACHE_MB"),
    {"font", "VKT_FONT", "sharp", "sharp", kFont, "sharp", K::toggle, false},
    {"shadows", "VKT_SHADOWS", "1", "1", kOffOn01, "1", K::toggle, false},
    {"lens_flare", "VKT_LENS_FLARE", "1", "1", kOffOn01, "1", K::toggle, false},
    {"particles", "VKT_PARTICLES", "1", "1", kOffOn01, "1", K::toggle, false},
    {"native_vu", "VKT_NATIVE_VU1", "on", "off", kOffOnWords, "on", K::toggle, false},
    {"fps", "VKT_FPS", "60", "60", kFps, "", K::choice, false},
    {"vsync", "VKT_VSYNC", "1", "0", kOffOn01, "1", K::toggle, false},
    {"perf_counter", "VKT_PERF_COUNTER", "0", "0", kOffOn01, "1", K::toggle, false},
    {"unlock_all", "VKT_UNLOCK_ALL", "0", "0", kOffOn01, "1", K::toggle, false},
    {"touch_preset", "VKT_TOUCH_PRESET", "classic", "classic", kTouchPreset, "", K::choice, false},
    {"touch_hand", "VKT_TOUCH_HAND", "right", "right", kTouchHand, "", K::choice, false},
    {"touch_steer", "VKT_TOUCH_STEER", "stick", "stick", kTouchSteer, "", K::choice, false},
    {"touch_size", "VKT_TOUCH_SIZE", "auto", "auto", kTouchSize, "", K::choice, false},
    {"touch_opacity", "VKT_TOUCH_OPACITY", "60", "60", kTouchOpacity, "", K::choice, false},
    {"touch_stick", "VKT_TOUCH_STICK", "floating", "floating", kTouchStick, "", K::choice, false},
    {"touch_stick_range", "VKT_TOUCH_STICK_RANGE", "12", "12", kTouchStickRange, "", K::choice,
     false},
    {"touch_trick_stick", "VKT_TOUCH_TRICK_STICK", "31", "31", kTouchTrickStick, "", K::choice,
     false},
    {"touch_labels", "VKT_TOUCH_LABELS", "auto", "auto", kTouchLabels, "", K::choice, false},
    {"touch_attacks", "VKT_TOUCH_ATTACKS", "flick", "flick", kTouchAttacks, "", K::choice, false},
    {"touch_style", "VKT_TOUCH_STYLE", "symbols", "symbols", kTouchStyle, "", K::choice, false},
    {"touch_vibration", "VKT_TOUCH_VIBRATION", "1", "1", kTouchVibration, "1", K::toggle, false},
    {"touch_with_pad", "VKT_TOUCH_WITH_PAD", "hide", "hide", kTouchWithPad, "", K::choice, false},
    {"touch_tilt_strength", "VKT_TOUCH_TILT_STRENGTH", "50", "50", kPercent0To100, "", K::choice,
     false},
    text("touch_tilt_centre", "VKT_TOUCH_TILT_CENTRE"),
    text("touch_hints", "VKT_TOUCH_HINTS"),
    text("touch_edits", "VKT_TOUCH_EDITS"),
    text("memory_card", "VKT_MEMCARD"),
    text("sound_latency_ms", "VKT_SND_LATENCY_MS"),
    {"server", "VKT_NET_SERVER", build::race_server, build::race_server, kNone, "", K::text, true},
    text("name", "VKT_NET_NAME"),
    {"names", "VKT_NAMES", "small", "small", kNames, "", K::choice, false},
    text("rider", "VKT_NET_RIDER"),
    {"room_region", "VKT_NET_ROOM_REGION", "auto", "auto", kRoomRegion, "", K::choice, false},
    {"auto_update", "", "ask", "ask", kAutoUpdate, "", K::choice, false},
    text("update_url", "VKT_UPDATE_URL"),
    {"launcher", "VKT_LAUNCHER_AT_START", "1", "1", kOffOn01, "1", K::toggle, false},
    text("language", ""),
    {"discord", "VKT_DISCORD", "on", "off", kOffOnWords, "on", K::toggle, false},
    text("game_options", ""),
}};

// These words apply only to toggles with exactly two choices. Example: "Yes" for skip_movies ("0",
// "1") becomes "1", and "false" for textures ("off", "on") becomes "off".
constexpr std::string_view kSwitchOff[] = {"0", "off", "false", "no"};
constexpr std::string_view kSwitchOn[] = {"1", "on", "true", "yes"};

}  // namespace

std::span<const Entry> table() noexcept {
  // Callers such as effective_values walk the entries in the order written here, so that order is
  // the output order.
  return kTable;
}

// This is a linear scan in table order, ignoring case, returning the first entry whose key or
// environment variable matches. Entries with an empty variable (size, auto_update, language,
// game_options) match by key alone. An unknown name gives null, which effective_value treats as
// text to pass through.
const Entry* find(std::string_view name) noexcept {
  for (const Entry& entry : kTable) {
    if (equals_ignoring_case(entry.key, name)) return &entry;
    if (!entry.env.empty() && equals_ignoring_case(entry.env, name)) return &entry;
  }
  return nullptr;
}

// The text is trimmed first, then tried against choices, then switch words, then the otherwise
// value. Example for renderer (choices native and exact, otherwise "exact"): " Native " gives
// "native", "fast" gives "exact", and "" gives nothing. For widescreen, "on" gives "1" and "maybe"
// gives nothing, because its otherwise value is empty.
std::optional<std::string> canonical_value(const Entry& entry, std::string_view text) {
  std::string_view trimmed = trim_white_space(text);
  for (const Choice& choice : entry.choices) {
    if (equals_ignoring_case(choice.value, trimmed)) return std::string(choice.value);
  }
  // font is a two-choice toggle, so "off" gives "original" and "yes" gives "sharp".
  if (entry.kind == Kind::toggle && entry.choices.size() == 2) {
    for (std::string_view word : kSwitchOff) {
      if (equals_ignoring_case(word, trimmed)) return std::string(entry.choices[0].value);
    }
    for (std::string_view word : kSwitchOn) {
      if (equals_ignoring_case(word, trimmed)) return std::string(entry.choices[1].value);
    }
  }
  // Blank text never takes the otherwise value, so it yields nothing and effective_value returns
  // the text exactly as read.
  if (!trimmed.empty() && !entry.otherwise.empty()) return std::string(entry.otherwise);
  return std::nullopt;
}

// Example for vsync (default "1", otherwise "1"): nothing read gives "1", "no" gives "0" and "2"
// gives "1". For fps, which has no otherwise value, "75" is returned unchanged.
std::string effective_value(std::string_view name, std::optional<std::string_view> read) {
  const Entry* entry = find(name);
  if (entry == nullptr) return read ? std::string(*read) : std::string();
  if (!read) return std::string(entry->default_value);
  if (auto canonical = canonical_value(*entry, *read)) return std::move(*canonical);
  return std::string(*read);
}

std::optional<InputRule> input_rule(const Entry& entry) noexcept {
  // This compares the key exactly, with case, unlike find. Only the entry keyed "name" gets the
  // allowed characters, the 12-character limit and the hint; every other entry, rider included,
  // gets nothing.
  if (entry.key != "name") return std::nullopt;
  return InputRule{kNameLetters, kNameMax, kNameHint};
}

}  // namespace vkt::settings
