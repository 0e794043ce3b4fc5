// One run of vornax-sim: the console set up from the options, the module
// loaded at virtual time 0, the scenario played line by line, and the
// outputs written.
#pragma once

#include "sim/cli/options.h"
#include "sim/cli/scenario.h"

namespace cli {

constexpr int EXIT_COMPLETED = 0;
constexpr int EXIT_MODULE_FAULT = 1;
constexpr int EXIT_USAGE = 2;

// Runs and prints the summary; returns the exit status.
int run(const Options& options, const Scenario& scenario);

}  // namespace cli
