// vornax-sim with the desktop front end: --window and --play on SDL2.
#include <csignal>

#include "sim/cli/command.h"
#include "sim/desktop/sdl_desktop.h"

int main(int argc, char** argv) {
  // As without the desktop: a closed standard output is a failed output.
  std::signal(SIGPIPE, SIG_IGN);
  const desktop::SdlDesktop desktop;
  return cli::run_command_line(argc, argv, &desktop);
}
