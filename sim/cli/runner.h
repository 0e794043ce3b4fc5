// One run of vornax-sim: the console set up from the options, the module
// loaded at virtual time 0, the scenario played line by line, and the
// outputs written.
#pragma once

#include "sim/cli/desktop.h"
#include "sim/cli/options.h"
#include "sim/cli/scenario.h"

namespace cli {

constexpr int EXIT_COMPLETED = 0;
constexpr int EXIT_MODULE_FAULT = 1;
constexpr int EXIT_USAGE = 2;

// Runs and prints the summary; returns the exit status. The scenario is
// read as the run goes (null: none, a window's run with nobody's script but
// the keyboard's); a mistake in it ends the run there as a usage error.
// `desktop` makes the window and the live audio the options ask for; null
// only when they ask for neither.
int run(const Options& options, ScenarioReader* scenario, const Desktop* desktop);

}  // namespace cli
