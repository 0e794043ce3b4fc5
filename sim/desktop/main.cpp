// vornax-sim with the desktop front end: --window and --play on SDL2.
#include "sim/cli/command.h"
#include "sim/desktop/sdl_desktop.h"

int main(int argc, char** argv) {
  const desktop::SdlDesktop desktop;
  return cli::run_command_line(argc, argv, &desktop);
}
