// vornax-sim as a function, so the program's main is one line and the
// command line can be driven in-process.
#pragma once

#include <new>

#include "sim/cli/desktop.h"

namespace cli {

// While one exists, running out of memory anywhere ends the program with a
// message and the usage status (2) instead of an uncaught std::bad_alloc.
class OutOfMemoryExit {
 public:
  OutOfMemoryExit();
  ~OutOfMemoryExit();
  OutOfMemoryExit(const OutOfMemoryExit&) = delete;
  OutOfMemoryExit& operator=(const OutOfMemoryExit&) = delete;

 private:
  std::new_handler previous_;
};

// Parses the options, reads the scenario and runs; returns the exit status
// (runner.h). Messages go to standard error, the summary to standard output.
// `desktop` makes the window and the live audio; null in a build without
// the desktop front end, where --window and --play are usage errors.
int run_command_line(int argc, const char* const* argv, const Desktop* desktop);

}  // namespace cli
