// vornax-sim: VORNAX on the simulated console, driven by a scenario.
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/module.h"
#include "sim/cli/options.h"
#include "sim/cli/runner.h"
#include "sim/cli/scenario.h"

int main(int argc, char** argv) {
  cli::Options options;
  std::string error;
  if (!cli::parse_options(argc, argv, &options, &error)) {
    std::fprintf(stderr, "vornax-sim: %s\n", error.c_str());
    return cli::EXIT_USAGE;
  }
  if (options.help) {
    std::fputs(cli::usage_text().c_str(), stdout);
    return cli::EXIT_COMPLETED;
  }
  if (options.version) {
    std::printf("vornax-sim %d.%d\n", MODULE_VERSION_MAJOR, MODULE_VERSION_MINOR);
    return cli::EXIT_COMPLETED;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(options.ms0, ec)) {
    std::fprintf(stderr, "vornax-sim: %s: the card folder does not exist\n",
                 options.ms0.string().c_str());
    return cli::EXIT_USAGE;
  }
  cli::Scenario scenario;  // none: a window's run with nobody's script but the keyboard's
  if (!options.script.empty() && !cli::load_scenario(options.script, &scenario, &error)) {
    std::fprintf(stderr, "vornax-sim: %s\n", error.c_str());
    return cli::EXIT_USAGE;
  }
  return cli::run(options, scenario);
}
