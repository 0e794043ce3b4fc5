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

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/cli/keymap.h"
#include "sim/cli/library_call.h"
#include "sim/kernel/clock.h"
#include "sim/kernel/trace.h"

namespace cli {

enum class Verb { HOLD, TAP, CALL, EXIT_GAME, SHOT, FAULT, KEY, END };
enum class FaultKind { REMOVE_CARD, INSERT_CARD, READ_ERROR, AUDIO_BUSY };

struct Token {
  std::string text;
  bool quoted = false;
};

struct ScenarioLine {
  int number = 0;  // line in the file, from 1
  sim::Ticks time = 0;
  Verb verb = Verb::END;
  std::string verb_name;
  std::vector<Token> args;                  // as written
  std::vector<sim::TraceValue> trace_args;  // for the trace: whole numbers as numbers

  uint32_t buttons = 0;                       // HOLD, TAP
  sim::Ticks tap_length = 0;                  // TAP
  const LibraryFunction* function = nullptr;  // CALL
  std::vector<CallArg> call_args;             // CALL
  CallerThread caller;                        // CALL
  std::string name;                           // SHOT: file name without ".png"
  FaultKind fault = FaultKind::REMOVE_CARD;   // FAULT
  std::string path;                           // FAULT read-error
  int64_t offset = 0;                         // FAULT read-error
  int32_t channel = 0;                        // FAULT audio-busy
  const KeyBinding* key = nullptr;            // KEY
  bool key_down = false;                      // KEY
};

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
