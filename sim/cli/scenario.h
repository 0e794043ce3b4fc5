// Scenario files: what happens to the console during a run, one line at a
// time.
//
//   # comment
//   TIME VERB [ARGS...]
//
// TIME is in seconds of virtual time since module_start, decimal, never
// decreasing. Arguments are separated by blanks; a double-quoted argument
// may hold blanks and '#', with \" and \\ inside. Every line is checked when
// the file is read, so a run never stops half-way on a typo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "sim/cli/call_verb.h"
#include "sim/desktop/keymap.h"
#include "sim/kernel/clock.h"
#include "sim/kernel/trace.h"

namespace cli {

struct Token {
  std::string text;
  bool quoted = false;
};

// One type for each verb, holding what its line says.
struct Hold {
  uint32_t buttons = 0;
};
struct Tap {
  uint32_t buttons = 0;
  sim::Ticks length = 0;
};
struct Call {
  const LibraryFunction* function = nullptr;
  std::vector<CallArg> args;
};
struct ExitGame {};
struct Shot {
  std::string name;  // file name without ".png"
};
enum class FaultKind { REMOVE_CARD, INSERT_CARD, READ_ERROR, AUDIO_BUSY };
struct Fault {
  FaultKind kind = FaultKind::REMOVE_CARD;
  std::string path;     // READ_ERROR
  int64_t offset = 0;   // READ_ERROR
  int32_t channel = 0;  // AUDIO_BUSY
};
struct Key {
  const desktop::KeyBinding* key = nullptr;
  bool down = false;
};
struct End {};

using Action = std::variant<Hold, Tap, Call, ExitGame, Shot, Fault, Key, End>;

struct ScenarioLine {
  int number = 0;  // line in the file, from 1
  sim::Ticks time = 0;
  std::string verb_name;
  std::vector<Token> args;                  // as written
  std::vector<sim::TraceValue> trace_args;  // for the trace: whole numbers as numbers
  Action action;
};

// One verb of the scenario language. The parser, its messages and the help
// all read the table of these, so a verb is one row, one type above and one
// case where a run acts on it.
struct VerbRow {
  const char* name;  // "tap"
  const char* args;  // for the help and the usage message: "BUTTONS [SECONDS]"
  const char* help;  // lines joined by '\n'
  // How many arguments the verb takes; the parser checks when min_args < 0.
  int min_args;
  int max_args;
  // Fills `out` from the arguments. False, with `error` set, on a mistake.
  bool (*parse)(const std::vector<Token>& args, Action* out, std::string* error);
};

// Every verb, in the order the help lists them.
const VerbRow* verb_rows(size_t* count);
// The verbs' part of the help, from the table.
std::string verbs_help();

struct Scenario {
  std::string file;  // as named on the command line, for messages
  std::vector<ScenarioLine> lines;
};

// Parses `text`. On a mistake returns false with `error` set to
// "FILE:LINE: what is wrong".
bool parse_scenario(const std::string& text, const std::string& file, Scenario* out,
                    std::string* error);
// Reads and parses a file; an unreadable file is an error naming it.
bool load_scenario(const std::filesystem::path& path, Scenario* out, std::string* error);

// A button word: "none", a hex word, or names joined with '+'.
bool parse_buttons(const std::string& text, uint32_t* out);

}  // namespace cli
