/*
 * Parses vornax-sim's command line from one table of option rows, which also produces the options'
 * part of the help. parse_options starts from the defaults and looks each argument up in the
 * table. The row's apply function stores the value and notes what was given. settle then checks
 * options against each other and works out what one implies of another. It also refuses output
 * paths that name the same file as each other or as the scenario. usage_text assembles the whole
 * --help from the table, the scenario verbs and the key map.
 */
#include "sim/cli/options.h"

#include <cctype>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <utility>

#include "sim/cli/help_text.h"
#include "sim/cli/scenario.h"
#include "sim/controller/keymap.h"

namespace cli {
namespace {

// The help's left column: two spaces, then the option padded to this width.
constexpr size_t OPTION_COLUMN = 19;
// The help's prose is wrapped to fit a terminal of 80 columns.
constexpr size_t HELP_WIDTH = 79;

// Accepts only digits, with at most one '.' when whole is false, so signs, exponents, blanks and
// words such as "inf" are refused before strtod sees the text. Any number of digits passes, so
// callers bound the result themselves: "3.5" with whole false gives 3.5, and with whole true it is
// refused.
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
  // "0" is the one lone number accepted; any other single number has no commas and fails in the
  // loop below.
  if (text == "0") {
    *out = {0, 0, 0};
    return true;
  }
  // Reads three comma-separated whole numbers. The first two must each be followed by a comma and
  // the third must not, so "1,2" and "1,2,3,4" both fail, while "2000,10000,500" gives {2000,
  // 10000, 500}.
  uint32_t parts[3] = {};
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t comma = text.find(',', start);
    if ((i < 2) != (comma != std::string::npos)) return false;
    const std::string part =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    double number = 0;
    // Each part is capped at 10,000,000 so the cast to uint32_t keeps it whole; an empty part, as
    // in "1,,3", fails parse_number.
    if (!parse_number(part, true, &number) || number > 10'000'000) return false;
    parts[i] = static_cast<uint32_t>(number);
    // On the third part comma is npos and start wraps around to 0, but the loop ends before start
    // is read again.
    start = comma + 1;
  }
  *out = {parts[0], parts[1], parts[2]};
  return true;
}

using Parsed = OptionsBeingParsed;

// The parser searches the rows in this order and the help lists them in it. Rows with null help
// (--no-game, -h, --version) are not listed themselves; they are named in the shown column of the
// row above them.
const OptionRow OPTIONS[] = {
    {"--ms0", "DIR",
     "host folder that is the memory card \"ms0:/\"\n"
     "(default: the bundled demo card)",
     nullptr,
     [](Parsed& p, const std::string& v, std::string*) {
       p.options.ms0 = v;
       return true;
     }},
    {"--script", "FILE",
     "scenario to run (default: the bundled demo scenario;\n"
     "with --window, none)",
     nullptr,
     [](Parsed& p, const std::string& v, std::string*) {
       p.options.script = v;
       // script_given lets settle tell a named scenario from the default, which a window run
       // drops.
       p.script_given = true;
       return true;
     }},
    {"--until", "SECONDS", "end the run at this virtual time", nullptr,
     [](Parsed& p, const std::string& v, std::string* error) {
       double number = 0;
       // Fractions are allowed here, unlike --clock; anything above 1e9 seconds is refused.
       if (!parse_number(v, false, &number) || number > 1e9) {
         *error = "--until needs seconds, not '" + v + "'";
         return false;
       }
       p.options.until = number;
       return true;
     }},
    {"--wav", "FILE", "write the mixed audio of the whole run (44.1 kHz, 16-bit stereo)", nullptr,
     [](Parsed& p, const std::string& v, std::string*) {
       p.options.wav = v;
       return true;
     }},
    {"--trace", "FILE", "write the trace as JSON lines", nullptr,
     [](Parsed& p, const std::string& v, std::string*) {
       p.options.trace = v;
       return true;
     }},
    {"--shots", "DIR", "folder for the scenario's screenshots (default: shots)", nullptr,
     [](Parsed& p, const std::string& v, std::string*) {
       p.options.shots = v;
       return true;
     }},
    {"--clock", "SECONDS", "the kernel clock at start (default: 1000000000)", nullptr,
     [](Parsed& p, const std::string& v, std::string* error) {
       double number = 0;
       // Whole seconds up to 2147483647, the largest 32-bit signed value.
       if (!parse_number(v, true, &number) || number > 2147483647.0) {
         *error = "--clock needs whole seconds, not '" + v + "'";
         return false;
       }
       p.options.clock = static_cast<int64_t>(number);
       return true;
     }},
    {"--card-latency", "L",
     "how long each card call blocks its caller: 0 (at once) or\n"
     "CALL_US,OPEN_US,BYTE_NS (default: 2000,10000,500, that is\n"
     "2 ms a call, 10 ms an open, 0.5 us a byte read; estimates)",
     nullptr,
     [](Parsed& p, const std::string& v, std::string* error) {
       // parse_latency writes card_latency only on success, so a refused value leaves the default
       // in place.
       if (!parse_latency(v, &p.options.card_latency)) {
         *error = "--card-latency needs 0 or CALL_US,OPEN_US,BYTE_NS, not '" + v + "'";
         return false;
       }
       return true;
     }},
    {"--realtime", nullptr, "pace virtual time to the wall clock", nullptr,
     [](Parsed& p, const std::string&, std::string*) {
       p.options.realtime = true;
       p.realtime_given = true;
       return true;
     }},
    {"--play", nullptr, "play the audio live on the sound device (implies --realtime)", nullptr,
     [](Parsed& p, const std::string&, std::string*) {
       p.options.play = true;
       // --play marks realtime_given just as --realtime does, so settle can refuse either one
       // beside --fast.
       p.realtime_given = true;
       return true;
     }},
    {"--quiet", nullptr, "no progress line, only the summary", nullptr,
     [](Parsed& p, const std::string&, std::string*) {
       p.options.quiet = true;
       return true;
     }},
    {"--window", nullptr,
     "the desktop console: the picture in a window, the\n"
     "keyboard as the controller, live sound (implies --play);\n"
     "the run goes on until the window is closed, unless\n"
     "--until or an `end` line ends it sooner",
     nullptr,
     [](Parsed& p, const std::string&, std::string*) {
       // What --window implies (play, no default scenario, the game) is worked out in settle,
       // after every argument is read.
       p.options.window = true;
       return true;
     }},
    {"--scale", "N", "window pixels per console pixel, 1 to 8 (default 2)", nullptr,
     [](Parsed& p, const std::string& v, std::string* error) {
       double number = 0;
       if (!parse_number(v, true, &number) || number < 1 || number > 8) {
         *error = "--scale needs a whole number from 1 to 8, not '" + v + "'";
         return false;
       }
       p.options.scale = static_cast<int>(number);
       p.scale_given = true;
       return true;
     }},
    {"--window-shot", "FILE", "save the whole window as a PNG at the end of the run", nullptr,
     [](Parsed& p, const std::string& v, std::string*) {
       p.options.window_shot = v;
       return true;
     }},
    {"--fast", nullptr, "with --window: no pacing and no sound (scripted sessions)", nullptr,
     [](Parsed& p, const std::string&, std::string*) {
       p.options.fast = true;
       return true;
     }},
    {"--game", nullptr,
     "run the stand-in game, which paints a moving picture\n"
     "every frame (default: with --window only)",
     "--game, --no-game",
     [](Parsed& p, const std::string&, std::string*) {
       // Only the request is recorded here; settle turns it and --no-game into options.game.
       p.game_given = true;
       return true;
     }},
    {"--no-game", nullptr, nullptr, nullptr,
     [](Parsed& p, const std::string&, std::string*) {
       p.no_game = true;
       return true;
     }},
    {"--help", nullptr, "", "--help, --version",
     [](Parsed& p, const std::string&, std::string*) {
       // This row's empty help makes help_row print "--help, --version" on its own, with no text
       // beside it.
       p.options.help = true;
       return true;
     }},
    {"-h", nullptr, nullptr, nullptr,
     [](Parsed& p, const std::string&, std::string*) {
       // A second name for --help. Only names starting with "--" are split at '=', so "-h=x" is
       // looked up whole and is unknown.
       p.options.help = true;
       return true;
     }},
    {"--version", nullptr, nullptr, nullptr,
     [](Parsed& p, const std::string&, std::string*) {
       p.options.version = true;
       return true;
     }},
};

// Exact match against each row's name in table order; null for a name not in the table.
const OptionRow* find_option(std::string_view name) {
  for (const OptionRow& row : OPTIONS) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

namespace fs = std::filesystem;

// The absolute spelling of a path with "." and ".." taken away and links
// in the part that exists resolved (made absolute first: with no part that
// exists, weakly_canonical would leave "x" and "./x" apart); empty when the
// file system cannot say.
fs::path full_spelling(const fs::path& path) {
  std::error_code ec;
  fs::path full = fs::absolute(path, ec);
  if (!ec) full = fs::weakly_canonical(full, ec);
  // An error from either step gives an empty path, which same_file treats as no match.
  return ec ? fs::path() : full;
}

// Whether two paths name one file: the file system's answer where both
// exist (links, hard links, other spellings), else their full spellings.
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // equivalent is asked only when both paths exist. If only one exists, or checking existence
  // fails, the full spellings decide.
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
  const fs::path full_a = full_spelling(a);
  // An empty spelling never matches, so paths the file system cannot resolve count as apart.
  return !full_a.empty() && full_a == full_spelling(b);
}

// Two outputs written to one file leave it neither, and an output written
// over the scenario destroys it while it is read.
bool files_apart(const Options& o, std::string* error) {
  // The scenario is in the list so that no output can be written over it. Each pair is compared
  // once (i < j), which makes six comparisons for the four paths.
  const std::pair<const char*, const fs::path*> files[] = {
      {"--script", &o.script},
      {"--wav", &o.wav},
      {"--trace", &o.trace},
      {"--window-shot", &o.window_shot},
  };
  for (size_t i = 0; i < std::size(files); ++i) {
    for (size_t j = i + 1; j < std::size(files); ++j) {
      const fs::path& a = *files[i].second;
      const fs::path& b = *files[j].second;
      // An empty path is an output that was not asked for, and it never clashes.
      if (a.empty() || b.empty() || !same_file(a, b)) continue;
      *error = std::string(files[i].first) + " and " + files[j].first + " name the same file '" +
               b.string() + "'";
      return false;
    }
  }
  return true;
}

// The checks across options, once all are read, and what one implies of another.
bool settle(Parsed& p, std::string* error) {
  Options& o = p.options;
  // scale_given is needed because an explicit --scale 2 otherwise looks the same as the default.
  if (!o.window && (p.scale_given || o.fast || !o.window_shot.empty())) {
    *error = "--scale, --fast and --window-shot need --window";
    return false;
  }
  if (p.game_given && p.no_game) {
    *error = "--game and --no-game contradict each other";
    return false;
  }
  // Checked only once all arguments are read, so "--fast --play" and "--play --fast" are refused
  // alike.
  if (o.fast && p.realtime_given) {
    *error = "--fast contradicts --realtime and --play";
    return false;
  }
  // A window brings live sound unless --fast is given. With no scenario named it runs none, since
  // the keyboard drives it.
  if (o.window) {
    if (!o.fast) o.play = true;
    if (!p.script_given) o.script.clear();
  }
  // The game runs when asked for, or by default with a window, and --no-game turns it off:
  // "--window --no-game" gives false.
  o.game = p.no_game ? false : p.game_given || o.window;
  // This comes after the window case sets play, so "--window" alone ends with both play and
  // realtime true.
  if (o.play) o.realtime = true;
  // Paths are compared last, after a window run may have cleared the script; the empty path is
  // then skipped.
  return files_apart(o, error);
}

}  // namespace

std::filesystem::path default_card() {
  return std::filesystem::path(VORNAX_SOURCE_DIR) / "demo/card";
}

std::filesystem::path default_script() {
  return std::filesystem::path(VORNAX_SOURCE_DIR) / "demo/demo.scenario";
}

// count receives the full row count, 20, including the rows the help folds into the row above.
const OptionRow* option_rows(size_t* count) {
  *count = sizeof OPTIONS / sizeof OPTIONS[0];
  return OPTIONS;
}

bool parse_options(int argc, const char* const* argv, Options* out, std::string* error) {
  // The card and scenario defaults are set before parsing, so a later --ms0 or --script replaces
  // them; the rest come from Options' member initializers.
  Parsed parsed;
  parsed.options.ms0 = default_card();
  parsed.options.script = default_script();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool has_value = false;
    // Only long options split at the first '=': "--until=5" gives the name "--until" and the value
    // "5". A value passed as the next argument keeps any '=' it contains, as in "--script a=b".
    if (arg.rfind("--", 0) == 0) {
      const size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg.resize(eq);
        has_value = true;
      }
    }
    const OptionRow* row = find_option(arg);
    if (row == nullptr) {
      *error = "unknown option '" + arg + "' (see --help)";
      return false;
    }
    // A flag given "=" is refused even with nothing after it, as in "--quiet=".
    if (row->value == nullptr && has_value) {
      *error = arg + " takes no value";
      return false;
    }
    // The next argument is taken as the value whatever it looks like: "--wav --trace" makes
    // "--trace" the WAV path.
    if (row->value != nullptr && !has_value) {
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      value = argv[++i];
    }
    // Empty values are refused both ways, as "--wav=" and as "--wav ''".
    if (row->value != nullptr && value.empty()) {
      *error = arg + " needs a value";
      return false;
    }
    // Rows apply in argument order, so a repeated option that takes a value keeps the last one.
    if (!row->apply(parsed, value, error)) return false;
  }
  // out is assigned only after every check passes; on any error it is left as it was.
  if (!settle(parsed, error)) return false;
  *out = parsed.options;
  return true;
}

std::string options_help() {
  std::string text;
  for (const OptionRow& row : OPTIONS) {
    // Rows with null help are skipped; they are named in the shown column of the row above.
    if (row.help == nullptr) continue;
    // The left column is the row's shown text, else "NAME VALUE" such as "--until SECONDS", else
    // the bare name such as "--quiet".
    const std::string left = row.shown != nullptr   ? row.shown
                             : row.value != nullptr ? std::string(row.name) + " " + row.value
                                                    : row.name;
    text += help_row(left, OPTION_COLUMN, row.help);
  }
  return text;
}

// Assembled on each call from the option table, the scenario verbs and the key map, so the help
// always lists what the parser accepts.
std::string usage_text() {
  return "usage: vornax-sim [options]\n"
         "Loads VORNAX on the simulated console and runs it in virtual time.\n"
         "\n" +
         options_help() +
         "\n"
         "Scenario lines: TIME VERB [ARGS...], TIME in seconds since module_start.\n" +
         verbs_help() +
         "\n"
         "Keys in the window (held keys hold their buttons, so combinations work):\n" +
         sim::key_map_text() +
         wrap("The module's hot-keys are Note held with another button: " +
                  sim::hot_keys_text() + ".",
              HELP_WIDTH) +
         "\n"
         "Exit status: 0 the run completed, 1 the module faulted, 2 usage error, an\n"
         "output that could not be written, out of memory, or no display for --window.\n";
}

}  // namespace cli
