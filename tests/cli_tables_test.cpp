// The command line's parsers, called in-process and checked from their
// tables: every option, verb, key and button the tables hold is parsed as
// its row says and shown in the help.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "panel/hot_keys.h"
#include "platform/records.h"
#include "sim/cli/options.h"
#include "sim/cli/scenario.h"
#include "sim/controller/button_names.h"
#include "sim/controller/keymap.h"

namespace {

// parse_options over words, as argv would hold them.
bool parse(std::vector<std::string> words, cli::Options* out, std::string* error) {
  std::vector<const char*> argv = {"vornax-sim"};
  for (const std::string& w : words) argv.push_back(w.c_str());
  return cli::parse_options(static_cast<int>(argv.size()), argv.data(), out, error);
}

// The help lists every row of every table, each at the start of its line.
TEST(CliTables, HelpComesFromTheTables) {
  const std::string help = cli::usage_text();
  size_t count = 0;
  const cli::OptionRow* options = cli::option_rows(&count);
  size_t listed = 0;
  for (size_t i = 0; i < count; ++i) {
    if (options[i].help == nullptr) continue;  // shown with the row above
    ++listed;
    std::string left = options[i].shown != nullptr ? options[i].shown : options[i].name;
    if (options[i].shown == nullptr && options[i].value != nullptr) {
      left += std::string(" ") + options[i].value;
    }
    EXPECT_NE(help.find("\n  " + left), std::string::npos) << left;
    std::string first_line = options[i].help;
    first_line = first_line.substr(0, first_line.find('\n'));
    EXPECT_NE(help.find(first_line), std::string::npos) << first_line;
  }
  EXPECT_GT(listed, 10u);

  const cli::VerbRow* verbs = cli::verb_rows(&count);
  for (size_t i = 0; i < count; ++i) {
    std::string left = verbs[i].name;
    if (verbs[i].args[0] != '\0') left += std::string(" ") + verbs[i].args;
    EXPECT_NE(help.find("\n  " + left + " "), std::string::npos) << left;
  }

  const sim::KeyBinding* keys = sim::key_bindings(&count);
  for (size_t i = 0; i < count; ++i) {
    EXPECT_NE(help.find(std::string("\n  ") + keys[i].key), std::string::npos) << keys[i].key;
    EXPECT_NE(help.find(sim::key_label(keys[i])), std::string::npos) << keys[i].key;
  }

  // Every hot-key, through the keys that hold it, wherever the prose wraps.
  std::string prose = help;
  for (char& c : prose) c = c == '\n' ? ' ' : c;
  for (const HotKey& h : HOT_KEYS) {
    const std::string keys = sim::keys_for(h.combination);
    EXPECT_EQ(keys.rfind("N+", 0), 0u) << keys;  // Note and one more key
    EXPECT_NE(prose.find(keys + " " + h.help), std::string::npos) << h.help;
    EXPECT_NE(sim::hot_keys_line().find(keys + " " + h.label), std::string::npos);
  }
}

// Every flag refuses a value and every valued option demands one, in
// both spellings, whatever the row.
TEST(CliTables, EveryOptionTakesAValueExactlyWhenItsRowSays) {
  size_t count = 0;
  const cli::OptionRow* rows = cli::option_rows(&count);
  for (size_t i = 0; i < count; ++i) {
    const std::string name = rows[i].name;
    if (name.rfind("--", 0) != 0) continue;  // "-h": no "=" form
    SCOPED_TRACE(name);
    cli::Options out;
    std::string error;
    if (rows[i].value == nullptr) {
      EXPECT_FALSE(parse({name + "=1"}, &out, &error));
      EXPECT_EQ(error, name + " takes no value");
    } else {
      EXPECT_FALSE(parse({name}, &out, &error));
      EXPECT_EQ(error, name + " needs a value");
      EXPECT_FALSE(parse({name + "="}, &out, &error));
      EXPECT_EQ(error, name + " needs a value");
    }
  }
}

TEST(CliTables, OptionsAndWhatTheyImply) {
  cli::Options o;
  std::string error;
  ASSERT_TRUE(parse({"--window", "--scale=3", "--until", "2.5", "--clock", "7"}, &o, &error))
      << error;
  EXPECT_TRUE(o.window && o.play && o.realtime && o.game);
  EXPECT_TRUE(o.script.empty());  // a window's run has no scenario unless one is named
  EXPECT_EQ(o.scale, 3);
  EXPECT_EQ(*o.until, 2.5);
  EXPECT_EQ(o.clock, 7);

  ASSERT_TRUE(parse({"--window", "--fast", "--no-game", "--script", "s"}, &o, &error)) << error;
  EXPECT_FALSE(o.play || o.realtime || o.game);
  EXPECT_EQ(o.script, "s");

  ASSERT_TRUE(parse({}, &o, &error));
  EXPECT_EQ(o.ms0, cli::default_card());
  EXPECT_EQ(o.script, cli::default_script());
  EXPECT_FALSE(o.window || o.game || o.play);

  struct Case {
    std::vector<std::string> words;
    const char* error;
  };
  const Case mistakes[] = {
      {{"--scale", "2"}, "--scale, --fast and --window-shot need --window"},
      {{"--window", "--scale", "9"}, "--scale needs a whole number from 1 to 8, not '9'"},
      {{"--clock", "1.5"}, "--clock needs whole seconds, not '1.5'"},
      {{"--until", "-1"}, "--until needs seconds, not '-1'"},
      {{"--game", "--no-game"}, "--game and --no-game contradict each other"},
      {{"--window", "--fast", "--play"}, "--fast contradicts --realtime and --play"},
      {{"-x"}, "unknown option '-x' (see --help)"},
      {{"--ms0=a=b", "--bogus=1"}, "unknown option '--bogus' (see --help)"},
  };
  for (const Case& c : mistakes) {
    SCOPED_TRACE(c.error);
    EXPECT_FALSE(parse(c.words, &o, &error));
    EXPECT_EQ(error, c.error);
  }
}

// Each verb's line becomes its own type; a wrong count of arguments gives
// the usage its row shows; an unknown verb lists the table.
TEST(CliTables, VerbsParseToTheirTypes) {
  struct Case {
    const char* line;
    size_t type;  // index in cli::Action
  };
  const Case cases[] = {
      {"1 hold NOTE+L", 0},
      {"1 tap 0x800100 0.5", 1},
      {"1 call player_set_volume 60", 2},
      {"1 exit-game", 3},
      {"1 shot after-skip", 4},
      {"1 fault read-error ms0:/a.mp3 4096", 5},
      {"1 key escape down", 6},
      {"1 end", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    cli::Scenario s;
    std::string error;
    ASSERT_TRUE(cli::parse_scenario(c.line, "s", &s, &error)) << error;
    ASSERT_EQ(s.lines.size(), 1u);
    EXPECT_EQ(s.lines[0].action.index(), c.type);
  }
  cli::Scenario s;
  std::string error;
  ASSERT_TRUE(cli::parse_scenario("1 tap NOTE+R 0.5\n2 key Q up\n", "s", &s, &error));
  const auto& tap = std::get<cli::Tap>(s.lines[0].action);
  EXPECT_EQ(tap.buttons, BUTTON_NOTE | BUTTON_R);
  EXPECT_EQ(tap.length, sim::seconds(0.5));
  const auto& key = std::get<cli::Key>(s.lines[1].action);
  EXPECT_EQ(key.key->button, BUTTON_L);
  EXPECT_FALSE(key.down);

  size_t count = 0;
  const cli::VerbRow* verbs = cli::verb_rows(&count);
  std::string names;
  for (size_t i = 0; i < count; ++i) {
    names += (names.empty() ? "" : ", ") + std::string(verbs[i].name);
    if (verbs[i].min_args < 0) continue;  // the verb's parser words its own message
    SCOPED_TRACE(verbs[i].name);
    std::string line = std::string("1 ") + verbs[i].name;
    for (int a = 0; a <= verbs[i].max_args; ++a) line += " x";
    EXPECT_FALSE(cli::parse_scenario(line, "s", &s, &error));
    EXPECT_EQ(error, std::string("s:1: usage: TIME ") + verbs[i].name +
                         (verbs[i].args[0] != '\0' ? " " : "") + verbs[i].args);
  }
  EXPECT_FALSE(cli::parse_scenario("1 jump", "s", &s, &error));
  EXPECT_EQ(error, "s:1: unknown verb 'jump' (" + names + ")");
}

// Every button word names its bit alone and in combinations; a word that
// is not a button, or an empty part, is refused.
TEST(CliTables, ButtonWords) {
  size_t count = 0;
  const sim::ButtonName* buttons = sim::button_names(&count);
  uint32_t all = 0;
  std::string combined;
  for (size_t i = 0; i < count; ++i) {
    uint32_t word = 0;
    ASSERT_TRUE(cli::parse_buttons(buttons[i].word, &word)) << buttons[i].word;
    EXPECT_EQ(word, buttons[i].mask) << buttons[i].word;
    EXPECT_EQ((all & word), 0u) << buttons[i].word << " shares a bit";
    all |= word;
    combined += (combined.empty() ? "" : "+") + std::string(buttons[i].word);
  }
  uint32_t word = 1;
  ASSERT_TRUE(cli::parse_buttons(combined, &word));
  EXPECT_EQ(word, all);
  ASSERT_TRUE(cli::parse_buttons("none", &word));
  EXPECT_EQ(word, 0u);
  for (const char* wrong : {"", "note", "NOTE+", "+L", "NOTE++L", "0x", "HOME"}) {
    EXPECT_FALSE(cli::parse_buttons(wrong, &word)) << wrong;
  }
}

}  // namespace
