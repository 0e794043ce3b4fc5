// vornax-sim as a function, so the program's main is one line and the
// command line can be driven in-process.
#pragma once

namespace cli {

// Parses the options, reads the scenario and runs; returns the exit status
// (runner.h). Messages go to standard error, the summary to standard output.
int run_command_line(int argc, const char* const* argv);

}  // namespace cli
