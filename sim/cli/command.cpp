#include "sim/cli/command.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "sim/cli/options.h"
#include "sim/cli/printable.h"
#include "sim/cli/runner.h"
#include "sim/cli/scenario.h"
#include "sim/loader/module_view.h"

namespace cli {
namespace {

void complain(const std::string& message) {
  std::fprintf(stderr, "vornax-sim: %s\n", printable(message).c_str());
}

// Out of memory wherever it happens (a fiber's stack cannot be unwound
// through, so no exception may carry it): a message and the usage status.
// Nothing here allocates.
[[noreturn]] void out_of_memory() {
  static constexpr char MESSAGE[] = "vornax-sim: out of memory; the run is cut short\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, MESSAGE, sizeof MESSAGE - 1);
  _exit(EXIT_USAGE);
}

}  // namespace

OutOfMemoryExit::OutOfMemoryExit() : previous_(std::set_new_handler(out_of_memory)) {}

OutOfMemoryExit::~OutOfMemoryExit() { std::set_new_handler(previous_); }

int run_command_line(int argc, const char* const* argv, const Desktop* desktop) {
  const OutOfMemoryExit out_of_memory_exits;
  Options options;
  std::string error;
  if (!parse_options(argc, argv, &options, &error)) {
    complain(error);
    return EXIT_USAGE;
  }
  if (options.help || options.version) {
    if (options.help) {
      std::fputs(usage_text().c_str(), stdout);
    } else {
      std::printf("vornax-sim %s\n", sim::module_version().c_str());
    }
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return EXIT_COMPLETED;
    complain("writing to standard output failed");
    return EXIT_USAGE;
  }
  if (desktop == nullptr && (options.window || options.play)) {
    complain(std::string(options.window ? "--window" : "--play") +
             ": this vornax-sim was built without SDL2 (install libsdl2-dev and rebuild)");
    return EXIT_USAGE;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(options.ms0, ec)) {
    complain(options.ms0.string() + ": the card folder does not exist");
    return EXIT_USAGE;
  }
  if (options.script.empty()) return run(options, nullptr, desktop);  // the keyboard is the script
  ScenarioReader scenario;
  if (!scenario.open(options.script, &error)) {
    complain(error);
    return EXIT_USAGE;
  }
  // Every line checked before anything runs, when the input can be read twice.
  if (scenario.rereadable() && !(check_scenario(scenario, &error) && scenario.rewind())) {
    complain(error.empty() ? scenario.file() + ": cannot read the scenario again" : error);
    return EXIT_USAGE;
  }
  return run(options, &scenario, desktop);
}

}  // namespace cli
