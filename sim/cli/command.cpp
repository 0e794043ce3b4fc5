#include "sim/cli/command.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "sim/cli/options.h"
#include "sim/cli/runner.h"
#include "sim/cli/scenario.h"
#include "sim/loader/module_view.h"

namespace cli {

int run_command_line(int argc, const char* const* argv) {
  Options options;
  std::string error;
  if (!parse_options(argc, argv, &options, &error)) {
    std::fprintf(stderr, "vornax-sim: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  if (options.help) {
    std::fputs(usage_text().c_str(), stdout);
    return EXIT_COMPLETED;
  }
  if (options.version) {
    std::printf("vornax-sim %s\n", sim::module_version().c_str());
    return EXIT_COMPLETED;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(options.ms0, ec)) {
    std::fprintf(stderr, "vornax-sim: %s: the card folder does not exist\n",
                 options.ms0.string().c_str());
    return EXIT_USAGE;
  }
  Scenario scenario;  // none: a window's run with nobody's script but the keyboard's
  if (!options.script.empty() && !load_scenario(options.script, &scenario, &error)) {
    std::fprintf(stderr, "vornax-sim: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  return run(options, scenario);
}

}  // namespace cli
