// The settings as the page gets them: the schema and the values object, one member per entry of
// the table in its order, each value the file's own (or its default), escaped as JSON.
#include "launcher/settings_json.hpp"

#include <gtest/gtest.h>

#include "build_info.hpp"
#include "common/json.hpp"
#include "settings/table.hpp"
#include "support/env.hpp"

namespace vkt {
namespace {

using test::set_env;
using test::unset_env;

// The test reads the schema the page receives, first as text and then as parsed objects, and
// compares each object with its table entry.
TEST(SettingsJson, SchemaIsCompactJsonInTableOrderWithTheNameRule) {
  // Two calls give the same address, so schema_json hands back one long-lived object rather than
  // building a new one per call.
  EXPECT_EQ(&schema_json(), &schema_json());
  const std::string text = dump(schema_json());
  // The expected start pins the first two entries: iso has an empty default, no choices and a null
  // rule, and each choice of scale is a [value, label] pair. On failure only the first 120
  // characters are printed.
  EXPECT_TRUE(text.starts_with(R"([{"key":"iso","default":"","choices":[],"rule":null},)"
                               R"({"key":"scale","default":"2","choices":[["1","1x"],)"))
      << text.substr(0, 120);
  // Only the name entry carries a rule object, holding the allowed letters, a maximum of 12 and
  // the hint shown to the player.
  EXPECT_NE(text.find(R"({"key":"name","default":"","choices":[],"rule":{"letters":)"
                      R"("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -","max":12,)"
                      R"("hint":"Up to 12 letters, digits, spaces or dashes."}})"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with(R"({"key":"game_options","default":"","choices":[],"rule":null}])"));

  // Parsing and dumping again must reproduce the text exactly, so the schema is already in the
  // compact form dump writes.
  json schema = json::parse(text);
  ASSERT_EQ(schema.size(), settings::table().size());  // one object per entry, in order
  EXPECT_EQ(dump(schema), text);                       // nothing but compact JSON
  for (std::size_t i = 0; i < schema.size(); ++i) {
    const settings::Entry& entry = settings::table()[i];
    const json& object = schema[i];
    std::vector<std::string> members;
    // Member names are collected in iteration order, because the check below requires exactly
    // these four names in this order.
    for (auto it = object.begin(); it != object.end(); ++it)
      members.push_back(it.key());
    EXPECT_EQ(members, (std::vector<std::string>{"key", "default", "choices", "rule"}));
    EXPECT_EQ(object["key"], entry.key);
    EXPECT_EQ(object["default"], entry.default_value);
    ASSERT_EQ(object["choices"].size(), entry.choices.size());
    for (std::size_t j = 0; j < entry.choices.size(); ++j) {
      EXPECT_EQ(object["choices"][j],
                json::array({entry.choices[j].value, entry.choices[j].label}));
    }
    // The rule is null for every entry except name, and it is present for name.
    EXPECT_EQ(object["rule"].is_null(), entry.key != "name") << entry.key;
  }
  // The server entry's index is the distance between the pointer find returns and the start of the
  // table. Its default is the build's race server.
  EXPECT_EQ(schema[static_cast<std::size_t>(settings::find("server") - settings::table().data())]
                  ["default"],
            build::race_server);
  // These indexes are fixed positions, so reordering the table breaks these three checks even when
  // the entries are unchanged.
  EXPECT_EQ(schema[3]["choices"][0], json::array({"monitor", "Monitor size"}));
  EXPECT_EQ(schema[17]["choices"][0], json::array({"game", "Game (36%)"}));
  EXPECT_EQ(schema[47]["choices"], json::parse(R"([["0","Off"],["1","On"]])"));
}

TEST(SettingsJson, ValuesObjectHasEveryKeyInOrderEscaped) {
  // The input mixes backslashes and a \x01 byte in the iso path, a line whose key is not in the
  // table, and a quoted value with inner quotes.
  std::string text =
      "iso = C:\\games\\\x01"
      "disc.iso\nVKT_WINDOW = Windowed\nwidth = 1280\n"
      "names = \"say \"hi\"\"\n";
  std::string values = dump(values_json(text));
  EXPECT_TRUE(values.starts_with(R"({"iso":"C:\\games\\\u0001disc.iso","scale":"2",)"
                                 R"("window":"windowed","size":"1280x672","width":"1280",)"
                                 R"("height":"monitor",)"))
      << values;
  json parsed = json::parse(values);
  std::vector<std::string> keys;
  for (const auto& [key, value] : parsed.items())
    keys.push_back(key);
  std::vector<std::string> table_keys;
  for (const settings::Entry& entry : settings::table())
    table_keys.emplace_back(entry.key);
  // Every table key appears in table order, including those the text never mentions.
  EXPECT_EQ(keys, table_keys);
  // A quoted value stops at its first inner quote, so "say "hi"" reads as "say ".
  EXPECT_EQ(parsed["names"], "say ");
  EXPECT_EQ(parsed["server"], build::race_server);

  // Without a file each member takes its default, and an empty text gives the same object.
  json defaults = values_json(std::nullopt);
  EXPECT_EQ(defaults["size"], "monitor");
  EXPECT_EQ(defaults["gamma"], "1.0");
  EXPECT_EQ(defaults["iso"], "");
  EXPECT_EQ(values_json(""), values_json(std::nullopt));

  // The page shows what the file holds, even while the environment decides the launcher's value.
  set_env("VKT_NET_SERVER", " wss://env ");
  // The environment variable is removed again right after, so later tests do not see it.
  EXPECT_EQ(values_json("server = wss://file.example\n")["server"], "wss://file.example");
  unset_env("VKT_NET_SERVER");
}

}  // namespace
}  // namespace vkt
