// Scenario files: what happens to the console during a run, one line at a
// time.
//
//   # comment
//   TIME VERB [ARGS...]
//
// TIME is in seconds of virtual time since module_start, decimal, never
// decreasing. Arguments are separated by blanks; a double-quoted argument
// may hold blanks and '#', with \" and \\ inside. A line holds at most
// MAX_LINE_BYTES bytes. A file is read line by line, in memory for one line
// however long the file: once to check every line before the run, so a run
// never stops half-way on a typo, and again as the run goes. Input that
// cannot be read twice (a pipe, a device) is checked as the run goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "sim/cli/call_verb.h"
#include "sim/controller/keymap.h"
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
  CallerThread caller;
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
  const sim::KeyBinding* key = nullptr;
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

// The longest line a scenario may hold, in bytes without its newline: far
// more than any line needs, and the bound on what reading one costs.
constexpr size_t MAX_LINE_BYTES = 4096;

// Reads a scenario one line at a time, from a file or from text in memory.
class ScenarioReader {
 public:
  ScenarioReader() = default;
  ~ScenarioReader();
  ScenarioReader(const ScenarioReader&) = delete;
  ScenarioReader& operator=(const ScenarioReader&) = delete;

  // A file; an unreadable one (or a folder) is an error naming it.
  bool open(const std::filesystem::path& path, std::string* error);
  // Text in memory, named `file` in messages.
  void open_text(std::string text, std::string file);

  // The next line with a verb. False at the end of the input, with `error`
  // empty, or on a mistake, with `error` set to "FILE:LINE: what is wrong".
  bool next(ScenarioLine* line, std::string* error);
  // Back to the first line, for the run after the check. False when the
  // input cannot be read again.
  bool rewind();
  // Whether the input can be read twice, so checked before the run.
  bool rereadable() const { return rereadable_; }
  const std::string& file() const { return name_; }

 private:
  int next_byte();
  // One line without its newline into line_; false at the end of the input.
  bool read_line(bool* too_long);

  std::FILE* file_ = nullptr;
  std::string text_;
  size_t text_at_ = 0;
  std::string name_;
  bool rereadable_ = false;
  std::string line_;  // the line being parsed, at most MAX_LINE_BYTES
  int number_ = 0;
  double previous_ = 0;  // the time of the line above
};

// Reads the whole of a reader, checking every line; the reader is then at
// its end. True when every line is well formed.
bool check_scenario(ScenarioReader& reader, std::string* error);

// A scenario held in memory (small scenarios, tests).
struct Scenario {
  std::string file;  // as named on the command line, for messages
  std::vector<ScenarioLine> lines;
};

// Parses `text`. On a mistake returns false with `error` set to
// "FILE:LINE: what is wrong".
bool parse_scenario(const std::string& text, const std::string& file, Scenario* out,
                    std::string* error);

// A button word: "none", a hex word, or names joined with '+'.
bool parse_buttons(const std::string& text, uint32_t* out);

}  // namespace cli
