/*
 * Parses a whole scenario held in memory into a vector of ScenarioLine. Each line is tokenized,
 * its leading time checked as non-decreasing decimal seconds, and its arguments kept both as
 * written and as trace values. Its verb then goes to a per-verb parser that fills the line's
 * fields. Shared helpers read seconds, 32-bit words and button words; parse_buttons is also used
 * from outside. load_scenario reads a file whole into a string and hands it to parse_scenario, and
 * every error names the file and line.
 */
#include "sim/cli/scenario.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/records.h"
#include "sim/audio/audio_device.h"

namespace cli {
namespace {

// Longer than any run anyone waits for, and far inside the tick counter.
constexpr double MAX_SECONDS = 1e9;
// Length of a tap whose line gives no seconds.
constexpr double DEFAULT_TAP_SECONDS = 0.1;

struct ButtonName {
  const char* name;
  uint32_t mask;
};

// parse_buttons ORs together the mask of each name it finds here.
const ButtonName BUTTONS[] = {
    {"NOTE", BUTTON_NOTE},
    {"L", BUTTON_L},
    {"R", BUTTON_R},
    {"SQUARE", BUTTON_SQUARE},
    {"TRIANGLE", BUTTON_TRIANGLE},
    {"CIRCLE", BUTTON_CIRCLE},
    {"CROSS", BUTTON_CROSS},
    {"UP", BUTTON_UP},
    {"DOWN", BUTTON_DOWN},
    {"LEFT", BUTTON_LEFT},
    {"RIGHT", BUTTON_RIGHT},
    {"START", BUTTON_START},
    {"SELECT", BUTTON_SELECT},
};

// Splits a line into tokens, dropping the comment. False on an unclosed quote.
bool tokenize(const std::string& line, std::vector<Token>* out, std::string* error) {
  // Space, tab and CR separate tokens, so CRLF files parse like LF ones; an unquoted '#' ends the
  // line.
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '#') break;
    Token token;
    // An empty pair "" still makes a token, quoted with empty text.
    if (c == '"') {
      token.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) {
          token.text += line[i++];
        } else {
          token.text += d;
        }
      }
      if (!closed) {
        *error = "unclosed string";
        return false;
      }
    } else {
      // An unquoted token ends at a blank or '#', so "1.0 tap#x" yields the verb "tap" and drops
      // the rest as a comment.
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
             line[i] != '#') {
        token.text += line[i++];
      }
    }
    out->push_back(std::move(token));
  }
  return true;
}

// Decimal seconds: digits, optionally a point and more digits.
bool parse_seconds(const std::string& text, double* out) {
  bool digits = false, point = false;
  for (char c : text) {
    // Accepts "5", "5.", ".5" and "0.25"; rejects "-1", "1e3", a lone "." and a second point. With
    // no sign allowed, seconds are never negative.
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  *out = std::strtod(text.c_str(), nullptr);
  return *out <= MAX_SECONDS;
}

// A 32-bit word in decimal (signed) or hex (0x...), as a C caller would write it.
bool parse_int32(const std::string& text, int32_t* out) {
  if (text.empty()) return false;
  // "0x" alone is not taken as hex; it goes to base 10 and fails at the 'x'.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  // strtoll itself skips leading blanks and takes '+'; the checks below reject both, and also
  // "0x-5", which strtoll would read as negative.
  const long long value = std::strtoll(begin, &end, hex ? 16 : 10);
  if (errno != 0 || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0])) ||
      text[0] == '+' || (hex && text[2] == '-')) {
    return false;
  }
  // Both signed and unsigned spellings fit: "-1" and "0xFFFFFFFF" both give all bits set, stored
  // as -1, while "4294967296" is rejected.
  if (value < INT32_MIN || value > UINT32_MAX) return false;
  *out = static_cast<int32_t>(static_cast<uint32_t>(value));
  return true;
}

std::string kind_name(ArgKind kind) {
  switch (kind) {
    case ArgKind::INT:
      return "an integer";
    case ArgKind::STRING:
      return "a string in double quotes";
    case ArgKind::POINTER:
      return "0 or a string in double quotes";
  }
  return "";
}

// Leading words that choose the calling thread: priority=N (1..126) and
// mode=user or mode=kernel. They are taken off the line's arguments.
bool parse_caller(ScenarioLine* line, std::string* error) {
  // Only unquoted tokens holding '=' are caller words, so a quoted argument may contain '='. Words
  // come in any order, a repeated key keeps the last value, and each one is erased from the front.
  while (!line->args.empty() && !line->args[0].quoted &&
         line->args[0].text.find('=') != std::string::npos) {
    const std::string word = line->args[0].text;
    const std::string key = word.substr(0, word.find('='));
    const std::string value = word.substr(word.find('=') + 1);
    int32_t number = 0;
    if (key == "priority" && parse_int32(value, &number) && number >= 1 && number <= 126) {
      line->caller.priority = number;
    } else if (key == "mode" && (value == "user" || value == "kernel")) {
      line->caller.mode = value == "user" ? sim::ThreadMode::USER : sim::ThreadMode::KERNEL;
    } else {
      *error = "'" + word + "': a call's thread is chosen with priority=1..126 and mode=user|kernel";
      return false;
    }
    line->args.erase(line->args.begin());
  }
  return true;
}

bool parse_call(ScenarioLine* line, std::string* error) {
  if (!parse_caller(line, error)) return false;
  if (line->args.empty()) {
    *error = "'call' needs a function name";
    return false;
  }
  const std::string& name = line->args[0].text;
  line->function = find_library_function(name);
  if (line->function == nullptr) {
    *error = "'" + name + "' is not a function of the control library";
    return false;
  }
  const auto& kinds = line->function->kinds;
  // The first remaining argument is the function's name, so it is not counted.
  const size_t given = line->args.size() - 1;
  if (given != kinds.size()) {
    *error = name + " takes " + std::to_string(kinds.size()) + " argument" +
             (kinds.size() == 1 ? "" : "s") + ", " + std::to_string(given) + " given";
    return false;
  }
  for (size_t i = 0; i < kinds.size(); ++i) {
    const Token& token = line->args[i + 1];
    CallArg arg;
    bool ok = false;
    // INT must be unquoted; STRING must be quoted; POINTER takes a quoted string or the literal 0,
    // so "0x0" is rejected for a pointer.
    switch (kinds[i]) {
      case ArgKind::INT:
        ok = !token.quoted && parse_int32(token.text, &arg.number);
        break;
      case ArgKind::STRING:
        ok = token.quoted;
        break;
      case ArgKind::POINTER:
        ok = token.quoted || token.text == "0";
        break;
    }
    if (!ok) {
      *error = "argument " + std::to_string(i + 1) + " of " + name + " must be " +
               kind_name(kinds[i]) + ", not " +
               (token.quoted ? "\"" + token.text + "\"" : token.text);
      return false;
    }
    arg.is_string = token.quoted;
    arg.text = token.text;
    line->call_args.push_back(std::move(arg));
  }
  return true;
}

bool parse_fault(ScenarioLine* line, std::string* error) {
  const auto& a = line->args;
  // A kind is chosen only with its exact argument count; a known kind with the wrong count gets
  // the general message.
  const std::string kind = a.empty() ? "" : a[0].text;
  if (kind == "remove-card" && a.size() == 1) {
    line->fault = FaultKind::REMOVE_CARD;
    return true;
  }
  if (kind == "insert-card" && a.size() == 1) {
    line->fault = FaultKind::INSERT_CARD;
    return true;
  }
  if (kind == "read-error" && a.size() == 3) {
    line->fault = FaultKind::READ_ERROR;
    line->path = a[1].text;
    int32_t offset = 0;
    // Negative offsets are rejected, and so is a hex offset above 0x7FFFFFFF, because it wraps
    // negative in parse_int32.
    if (a[2].quoted || !parse_int32(a[2].text, &offset) || offset < 0) {
      *error = "read-error needs a byte offset, not '" + a[2].text + "'";
      return false;
    }
    line->offset = offset;
    return true;
  }
  if (kind == "audio-busy" && a.size() == 2) {
    line->fault = FaultKind::AUDIO_BUSY;
    // The channel must lie in 0 to AUDIO_CHANNELS - 1.
    if (a[1].quoted || !parse_int32(a[1].text, &line->channel) || line->channel < 0 ||
        line->channel >= sim::AUDIO_CHANNELS) {
      *error = "audio-busy needs a channel from 0 to 7, not '" + a[1].text + "'";
      return false;
    }
    return true;
  }
  *error =
      "fault must be one of: remove-card, insert-card, read-error PATH OFFSET, "
      "audio-busy CHANNEL";
  return false;
}

// Rejects empty names and names starting with '.', so neither "." nor ".." gets through, and
// allows no path separator.
bool plain_name(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
      return false;
  }
  return true;
}

bool parse_verb(ScenarioLine* line, std::string* error) {
  const auto& a = line->args;
  const std::string& verb = line->verb_name;
  // Checks the argument count against [low, high] and builds the usage message; the space before
  // the usage is added only when there is one, giving "usage: TIME end".
  auto count = [&](size_t low, size_t high, const char* usage) {
    if (a.size() >= low && a.size() <= high) return true;
    *error = "usage: TIME " + verb + (usage[0] != '\0' ? " " : "") + usage;
    return false;
  };
  // Reads a[0], so it is only called after count has ensured one argument.
  auto buttons = [&] {
    if (a[0].quoted || !parse_buttons(a[0].text, &line->buttons)) {
      *error = "'" + a[0].text +
               "' is not a button word (none, a hex word such as 0x800100, or NOTE, L, R, "
               "SQUARE, TRIANGLE, CIRCLE, CROSS, UP, DOWN, LEFT, RIGHT, START, SELECT joined "
               "with +)";
      return false;
    }
    return true;
  };
  if (verb == "hold") {
    line->verb = Verb::HOLD;
    return count(1, 1, "BUTTONS") && buttons();
  }
  if (verb == "tap") {
    line->verb = Verb::TAP;
    if (!count(1, 2, "BUTTONS [SECONDS]") || !buttons()) return false;
    double length = DEFAULT_TAP_SECONDS;
    // Only a given second argument is checked; a zero length such as "0.0" is rejected.
    if (a.size() == 2 && (!parse_seconds(a[1].text, &length) || length <= 0)) {
      *error = "'" + a[1].text + "' is not a length in seconds";
      return false;
    }
    line->tap_length = sim::seconds(length);
    return true;
  }
  if (verb == "call") {
    line->verb = Verb::CALL;
    return parse_call(line, error);
  }
  if (verb == "exit-game") {
    line->verb = Verb::EXIT_GAME;
    return count(0, 0, "");
  }
  if (verb == "shot") {
    line->verb = Verb::SHOT;
    if (!count(1, 1, "NAME")) return false;
    line->name = a[0].text;
    if (!plain_name(line->name)) {
      *error = "'" + line->name + "' is not a plain file name (letters, digits, - _ .)";
      return false;
    }
    return true;
  }
  if (verb == "fault") {
    line->verb = Verb::FAULT;
    return parse_fault(line, error);
  }
  if (verb == "key") {
    line->verb = Verb::KEY;
    if (!count(2, 2, "KEY down|up")) return false;
    // A quoted key name never matches a key.
    line->key = a[0].quoted ? nullptr : find_key(a[0].text);
    if (line->key == nullptr) {
      *error = "'" + a[0].text + "' is not a key of the window (see --help)";
      return false;
    }
    if (a[1].quoted || (a[1].text != "down" && a[1].text != "up")) {
      *error = "a key goes 'down' or 'up', not '" + a[1].text + "'";
      return false;
    }
    line->key_down = a[1].text == "down";
    return true;
  }
  if (verb == "end") {
    line->verb = Verb::END;
    return count(0, 0, "");
  }
  *error = "unknown verb '" + verb + "' (hold, tap, call, exit-game, shot, fault, key, end)";
  return false;
}

}  // namespace

// Three forms: "none" is 0; a hex word is taken whole; otherwise names joined by '+' are ORed, so
// "L+R" sets both masks and "L+L" equals "L".
bool parse_buttons(const std::string& text, uint32_t* out) {
  if (text == "none") {
    *out = 0;
    return true;
  }
  // Decimal numbers are not accepted: they fall through to the name lookup and fail there.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    int32_t word = 0;
    if (!parse_int32(text, &word)) return false;
    *out = static_cast<uint32_t>(word);
    return true;
  }
  uint32_t word = 0;
  std::string name;
  std::istringstream parts(text);
  bool any = false;
  // "L++R" or a leading '+' produce an empty piece that matches no name; a trailing '+' produces
  // no piece, so it is checked after the loop.
  while (std::getline(parts, name, '+')) {
    bool known = false;
    for (const ButtonName& b : BUTTONS) {
      if (name == b.name) {
        word |= b.mask;
        known = true;
      }
    }
    if (!known) return false;
    any = true;
  }
  // Empty text gives no pieces at all and is rejected.
  if (!any || text.back() == '+') return false;
  *out = word;
  return true;
}

bool parse_scenario(const std::string& text, const std::string& file, Scenario* out,
                    std::string* error) {
  out->file = file;
  out->lines.clear();
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  // Starts at 0; equal times on consecutive lines are allowed.
  double previous = 0;
  while (std::getline(in, raw)) {
    ++number;
    auto fail = [&](const std::string& what) {
      *error = file + ":" + std::to_string(number) + ": " + what;
      return false;
    };
    std::vector<Token> tokens;
    std::string problem;
    if (!tokenize(raw, &tokens, &problem)) return fail(problem);
    // Blank and comment-only lines are skipped but still counted, so error numbers match the file.
    if (tokens.empty()) continue;
    double seconds = 0;
    if (tokens[0].quoted || !parse_seconds(tokens[0].text, &seconds)) {
      return fail("'" + tokens[0].text + "' is not a time in seconds");
    }
    if (seconds < previous) {
      return fail("time " + tokens[0].text + " is before the line above it");
    }
    previous = seconds;
    if (tokens.size() < 2) return fail("a verb must follow the time");
    ScenarioLine line;
    line.number = number;
    line.time = sim::seconds(seconds);
    line.verb_name = tokens[1].text;
    line.args.assign(tokens.begin() + 2, tokens.end());
    for (const Token& t : line.args) {
      int32_t number = 0;
      // Only unquoted all-digit tokens (minus signs allowed) become numbers in the trace; "0x10"
      // stays text, and "--1" fails parse_int32 and stays text.
      const bool decimal = t.text.find_first_not_of("-0123456789") == std::string::npos;
      if (!t.quoted && decimal && parse_int32(t.text, &number)) {
        line.trace_args.emplace_back(number);
      } else {
        line.trace_args.emplace_back(t.text);
      }
    }
    // trace_args are built before the verb is parsed; a quoted verb is rejected without being
    // looked up.
    if (tokens[1].quoted || !parse_verb(&line, &problem)) {
      return fail(tokens[1].quoted ? "a verb is not quoted" : problem);
    }
    out->lines.push_back(std::move(line));
  }
  return true;
}

bool load_scenario(const std::filesystem::path& path, Scenario* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  // Opening a folder can succeed as a stream, so it is ruled out separately.
  if (!in || std::filesystem::is_directory(path, ec)) {
    *error = path.string() + ": cannot read the scenario";
    return false;
  }
  std::ostringstream text;
  // The whole file is copied into memory before parsing.
  text << in.rdbuf();
  return parse_scenario(text.str(), path.string(), out, error);
}

}  // namespace cli
