// vornax-sim: VORNAX on the simulated console, driven by a scenario. This
// main is the build without the desktop front end (no SDL2): --window and
// --play are refused; sim/desktop/main.cpp is the build with it.
#include <csignal>

#include "sim/cli/command.h"

int main(int argc, char** argv) {
  // A reader that goes away (`| head -1`) makes standard output fail like a
  // full disk, with a message and status 2, rather than kill the run before
  // the WAV's header and the trace's last line are written.
  std::signal(SIGPIPE, SIG_IGN);
  return cli::run_command_line(argc, argv, nullptr);
}
