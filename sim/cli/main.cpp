// vornax-sim: VORNAX on the simulated console, driven by a scenario. This
// main is the build without the desktop front end (no SDL2): --window and
// --play are refused; sim/desktop/main.cpp is the build with it.
#include "sim/cli/command.h"

int main(int argc, char** argv) { return cli::run_command_line(argc, argv, nullptr); }
