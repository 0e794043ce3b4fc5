// The scenario's `call` verb: a control-library function called the way
// another module calls it (user mode unless the line says otherwise), through the "vornax" export table, on a thread
// of its own, with every string and out cell in user memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/board.h"

namespace cli {

// What a scenario may pass for one parameter. POINTER takes 0 (null) or a
// string; the library's only untyped pointer (the names table of
// player_play_folder) is not read, so that is all a caller ever needs.
enum class ArgKind { INT, STRING, POINTER };

struct CallArg {
  bool is_string = false;
  int32_t number = 0;
  std::string text;
};

struct LibraryFunction {
  const char* name;
  std::vector<ArgKind> kinds;  // what the scenario passes; out cells are supplied
};

// The function of that name, or null.
const LibraryFunction* find_library_function(std::string_view name);

struct CallOutcome {
  bool ran = false;
  std::string problem;  // why it did not run
  int32_t result = 0;
  std::string out_json;  // the out cells as a JSON object, or empty
};

// The thread a call runs on: another module's, by default in user mode at
// the priority of a game's threads (worse than the player's 8).
struct CallerThread {
  int32_t priority = 32;
  sim::ThreadMode mode = sim::ThreadMode::USER;
};

// Calls `function` on a thread of that kind at the console's current time
// and traces the API record. The arguments must match function.kinds.
CallOutcome call_library(sim::Board& board, const LibraryFunction& function,
                         const std::vector<CallArg>& args, const CallerThread& caller = {});

}  // namespace cli
