// vornax-sim: VORNAX on the simulated console, driven by a scenario.
#include "sim/cli/command.h"

int main(int argc, char** argv) { return cli::run_command_line(argc, argv); }
