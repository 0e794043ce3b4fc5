#include "sim/cli/options.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

#include "sim/cli/keymap.h"

namespace cli {
namespace {

bool parse_number(const std::string& text, bool whole, double* out) {
  if (text.empty()) return false;
  bool point = false;
  for (char c : text) {
    if (c == '.' && !whole && !point) {
      point = true;
    } else if (!std::isdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  *out = std::strtod(text.c_str(), nullptr);
  return true;
}

// "0" (the card answers at once) or CALL_US,OPEN_US,BYTE_NS.
bool parse_latency(const std::string& text, sim::MemoryCard::Latency* out) {
  if (text == "0") {
    *out = {0, 0, 0};
    return true;
  }
  uint32_t parts[3] = {};
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t comma = text.find(',', start);
    if ((i < 2) != (comma != std::string::npos)) return false;
    const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    double number = 0;
    if (!parse_number(part, true, &number) || number > 10'000'000) return false;
    parts[i] = static_cast<uint32_t>(number);
    start = comma + 1;
  }
  *out = {parts[0], parts[1], parts[2]};
  return true;
}

}  // namespace

std::filesystem::path default_card() {
  return std::filesystem::path(VORNAX_SOURCE_DIR) / "demo/card";
}

std::filesystem::path default_script() {
  return std::filesystem::path(VORNAX_SOURCE_DIR) / "demo/demo.scenario";
}

bool parse_options(int argc, const char* const* argv, Options* out, std::string* error) {
  out->ms0 = default_card();
  out->script = default_script();
  bool script_given = false, scale_given = false, realtime_given = false;
  bool game_given = false, no_game = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool has_value = false;
    if (arg.rfind("--", 0) == 0) {
      const size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg.resize(eq);
        has_value = true;
      }
    }
    auto flag = [&](bool* target) {
      if (has_value) {
        *error = arg + " takes no value";
        return false;
      }
      *target = true;
      return true;
    };
    auto take = [&](std::string* target) {
      if (!has_value) {
        if (i + 1 >= argc) {
          *error = arg + " needs a value";
          return false;
        }
        value = argv[++i];
      }
      if (value.empty()) {
        *error = arg + " needs a value";
        return false;
      }
      *target = value;
      return true;
    };
    std::string text;
    double number = 0;
    if (arg == "--help" || arg == "-h") {
      if (!flag(&out->help)) return false;
    } else if (arg == "--version") {
      if (!flag(&out->version)) return false;
    } else if (arg == "--realtime") {
      if (!flag(&out->realtime)) return false;
      realtime_given = true;
    } else if (arg == "--play") {
      if (!flag(&out->play)) return false;
      realtime_given = true;
    } else if (arg == "--window") {
      if (!flag(&out->window)) return false;
    } else if (arg == "--fast") {
      if (!flag(&out->fast)) return false;
    } else if (arg == "--game") {
      if (!flag(&game_given)) return false;
    } else if (arg == "--no-game") {
      if (!flag(&no_game)) return false;
    } else if (arg == "--scale") {
      if (!take(&text)) return false;
      if (!parse_number(text, true, &number) || number < 1 || number > 8) {
        *error = "--scale needs a whole number from 1 to 8, not '" + text + "'";
        return false;
      }
      out->scale = static_cast<int>(number);
      scale_given = true;
    } else if (arg == "--window-shot") {
      if (!take(&text)) return false;
      out->window_shot = text;
    } else if (arg == "--quiet") {
      if (!flag(&out->quiet)) return false;
    } else if (arg == "--ms0") {
      if (!take(&text)) return false;
      out->ms0 = text;
    } else if (arg == "--script") {
      if (!take(&text)) return false;
      out->script = text;
      script_given = true;
    } else if (arg == "--wav") {
      if (!take(&text)) return false;
      out->wav = text;
    } else if (arg == "--trace") {
      if (!take(&text)) return false;
      out->trace = text;
    } else if (arg == "--shots") {
      if (!take(&text)) return false;
      out->shots = text;
    } else if (arg == "--until") {
      if (!take(&text)) return false;
      if (!parse_number(text, false, &number) || number > 1e9) {
        *error = "--until needs seconds, not '" + text + "'";
        return false;
      }
      out->until = number;
    } else if (arg == "--clock") {
      if (!take(&text)) return false;
      if (!parse_number(text, true, &number) || number > 2147483647.0) {
        *error = "--clock needs whole seconds, not '" + text + "'";
        return false;
      }
      out->clock = static_cast<int64_t>(number);
    } else if (arg == "--card-latency") {
      if (!take(&text)) return false;
      if (!parse_latency(text, &out->card_latency)) {
        *error = "--card-latency needs 0 or CALL_US,OPEN_US,BYTE_NS, not '" + text + "'";
        return false;
      }
    } else {
      *error = "unknown option '" + arg + "' (see --help)";
      return false;
    }
  }
  if (!out->window && (scale_given || out->fast || !out->window_shot.empty())) {
    *error = "--scale, --fast and --window-shot need --window";
    return false;
  }
  if (game_given && no_game) {
    *error = "--game and --no-game contradict each other";
    return false;
  }
  if (out->fast && realtime_given) {
    *error = "--fast contradicts --realtime and --play";
    return false;
  }
  if (out->window) {
    if (!out->fast) out->play = true;
    if (!script_given) out->script.clear();
  }
  out->game = no_game ? false : game_given || out->window;
  if (out->play) out->realtime = true;
  return true;
}

std::string usage_text() {
  return "usage: vornax-sim [options]\n"
         "Loads VORNAX on the simulated console and runs it in virtual time.\n"
         "\n"
         "  --ms0 DIR          host folder that is the memory card \"ms0:/\"\n"
         "                     (default: the bundled demo card)\n"
         "  --script FILE      scenario to run (default: the bundled demo scenario;\n"
         "                     with --window, none)\n"
         "  --until SECONDS    end the run at this virtual time\n"
         "  --wav FILE         write the mixed audio of the whole run (44.1 kHz, 16-bit stereo)\n"
         "  --trace FILE       write the trace as JSON lines\n"
         "  --shots DIR        folder for the scenario's screenshots (default: shots)\n"
         "  --clock SECONDS    the kernel clock at start (default: 1000000000)\n"
         "  --card-latency L   how long each card call blocks its caller: 0 (at once) or\n"
         "                     CALL_US,OPEN_US,BYTE_NS (default: 2000,10000,500, that is\n"
         "                     2 ms a call, 10 ms an open, 0.5 us a byte read; estimates)\n"
         "  --realtime         pace virtual time to the wall clock\n"
         "  --play             play the audio live on the sound device (implies --realtime)\n"
         "  --quiet            no progress line, only the summary\n"
         "  --window           the desktop console: the picture in a window, the\n"
         "                     keyboard as the controller, live sound (implies --play);\n"
         "                     the run goes on until the window is closed, unless\n"
         "                     --until or an `end` line ends it sooner\n"
         "  --scale N          window pixels per console pixel, 1 to 8 (default 2)\n"
         "  --window-shot FILE save the whole window as a PNG at the end of the run\n"
         "  --fast             with --window: no pacing and no sound (scripted sessions)\n"
         "  --game, --no-game  run the stand-in game, which paints a moving picture\n"
         "                     every frame (default: with --window only)\n"
         "  --help, --version\n"
         "\n"
         "Scenario lines: TIME VERB [ARGS...], TIME in seconds since module_start.\n"
         "  hold BUTTONS           none, a hex word, or NOTE+L style names\n"
         "  tap BUTTONS [SECONDS]  hold, then none after SECONDS (default 0.1)\n"
         "  call [priority=N] [mode=user|kernel] FUNCTION [ARGS]\n"
         "                         call the control library as another module would\n"
         "                         (default: user mode at priority 32)\n"
         "  exit-game              the system starts its program-loading thread\n"
         "  shot NAME              save the visible picture as NAME.png\n"
         "  fault KIND [ARGS]      remove-card, insert-card, read-error PATH OFFSET,\n"
         "                         audio-busy CHANNEL\n"
         "  key KEY down|up        a key of the window's key map (through the window's\n"
         "                         keyboard when there is one)\n"
         "  end                    end the run\n"
         "\n"
         "Keys in the window (held keys hold their buttons, so combinations work):\n" +
         key_map_text() +
         "The module's hot-keys are Note held with another button: N+Q pause and\n"
         "resume, N+E next track, N+A shuffled or directory order, N+W next clock preset.\n"
         "\n"
         "Exit status: 0 the run completed, 1 the module faulted, 2 usage error (or no\n"
         "display for --window).\n";
}

}  // namespace cli
