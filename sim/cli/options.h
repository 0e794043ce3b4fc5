// The command line of vornax-sim.
#pragma once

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
  bool window = false;                 // the desktop console: picture, keys and sound
  int scale = 2;                       // window pixels per console pixel
  bool fast = false;                   // a window without pacing or sound
  std::filesystem::path window_shot;   // empty: no picture of the window at the end
  bool game = false;                   // the stand-in game paints the frame buffer
  bool help = false;
  bool version = false;
};

// The bundled demo card and scenario (a window's run has no scenario unless
// one is named: the person at the keyboard is the script), found in the source tree the program
// was built from.
std::filesystem::path default_card();
std::filesystem::path default_script();

// Fills `out` from argv; on a mistake returns false with `error` set.
bool parse_options(int argc, const char* const* argv, Options* out, std::string* error);

std::string usage_text();

}  // namespace cli
