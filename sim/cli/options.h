// The command line of vornax-sim.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "sim/io/memory_card.h"

namespace cli {

struct Options {
  std::filesystem::path ms0;     // the host folder that is "ms0:/"
  std::filesystem::path script;  // the scenario
  std::optional<double> until;   // seconds of virtual time
  std::filesystem::path wav;     // empty: no WAV
  std::filesystem::path trace;   // empty: no trace file
  std::filesystem::path shots = "shots";
  int64_t clock = 1000000000;  // the kernel clock at start, in seconds
  sim::MemoryCard::Latency card_latency;  // how long the card keeps a caller waiting
  bool realtime = false;
  bool play = false;  // implies realtime
  bool quiet = false;
  bool window = false;                // the desktop console: picture, keys and sound
  int scale = 2;                      // window pixels per console pixel
  bool fast = false;                  // a window without pacing or sound
  std::filesystem::path window_shot;  // empty: no picture of the window at the end
  bool game = false;                  // the stand-in game paints the frame buffer
  bool help = false;
  bool version = false;
};

// The bundled demo card and scenario (a window's run has no scenario unless
// one is named: the person at the keyboard is the script), found in the source tree the program
// was built from.
std::filesystem::path default_card();
std::filesystem::path default_script();

// The options while argv is read: what was given, for the checks across
// options once all are read.
struct OptionsBeingParsed {
  Options options;
  bool script_given = false;
  bool scale_given = false;
  bool realtime_given = false;
  bool game_given = false;
  bool no_game = false;
};

// One option of the command line. The parser and the help both read the
// table of these, so an option is one row.
struct OptionRow {
  const char* name;   // "--ms0"
  const char* value;  // what it takes, for the help ("DIR"); null: a flag
  // The help: lines joined by '\n'; null: listed under the row above it.
  const char* help;
  const char* shown;  // the help's left column when it is not "NAME VALUE"
  // Applies the option; `value` is empty for a flag. False, with `error`
  // set, when the value is wrong.
  bool (*apply)(OptionsBeingParsed& parsed, const std::string& value, std::string* error);
};

// Every option, in the order the help lists them.
const OptionRow* option_rows(size_t* count);

// Fills `out` from argv; on a mistake returns false with `error` set.
bool parse_options(int argc, const char* const* argv, Options* out, std::string* error);

// The options' part of the help, from the table.
std::string options_help();
// The whole of --help.
std::string usage_text();

}  // namespace cli
