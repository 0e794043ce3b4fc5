// The scenario's verbs: their table, what each line of a verb holds, and
// the verbs' part of the help.
#include <algorithm>
#include <string_view>

#include "platform/records.h"
#include "sim/audio/audio_device.h"
#include "sim/cli/help_text.h"
#include "sim/cli/scenario_parsing.h"
#include "sim/controller/button_names.h"

namespace cli {
namespace {

// Length of a tap whose line gives no seconds.
constexpr double DEFAULT_TAP_SECONDS = 0.1;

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

// The button word a hold or tap names.
bool parse_button_word(const Token& token, uint32_t* out, std::string* error) {
  // A quoted button word is rejected even when its text would parse.
  if (token.quoted || !parse_buttons(token.text, out)) {
    *error = "'" + token.text + "' is not a button word (none, a hex word such as 0x800100, or " +
             sim::button_words() + " joined with +)";
    return false;
  }
  return true;
}

bool parse_hold(const std::vector<Token>& a, Action* out, std::string* error) {
  Hold hold;
  // a[0] exists because the table gives hold exactly one argument.
  if (!parse_button_word(a[0], &hold.buttons, error)) return false;
  *out = hold;
  return true;
}

bool parse_tap(const std::vector<Token>& a, Action* out, std::string* error) {
  Tap tap;
  if (!parse_button_word(a[0], &tap.buttons, error)) return false;
  double length = DEFAULT_TAP_SECONDS;
  // The second argument is optional; when given, a zero length is rejected.
  if (a.size() == 2 && (!parse_seconds(a[1].text, &length) || length <= 0)) {
    *error = "'" + a[1].text + "' is not a length in seconds";
    return false;
  }
  tap.length = sim::seconds(length);
  *out = tap;
  return true;
}

// Leading words that choose the calling thread: priority=N (1..126) and
// mode=user or mode=kernel. They are taken off the front of the arguments.
bool parse_caller(std::vector<Token>* a, CallerThread* caller, std::string* error) {
  // Only unquoted tokens holding '=' are caller words, so a quoted argument may contain '='. A
  // repeated key keeps the last value, and each word is erased from the front.
  while (!a->empty() && !a->front().quoted && a->front().text.find('=') != std::string::npos) {
    const std::string word = a->front().text;
    const std::string key = word.substr(0, word.find('='));
    const std::string value = word.substr(word.find('=') + 1);
    int32_t number = 0;
    if (key == "priority" && parse_int32(value, &number) && number >= 1 && number <= 126) {
      caller->priority = number;
    } else if (key == "mode" && (value == "user" || value == "kernel")) {
      caller->mode = value == "user" ? sim::ThreadMode::USER : sim::ThreadMode::KERNEL;
    } else {
      *error = "'" + word + "': a call's thread is chosen with priority=1..126 and mode=user|kernel";
      return false;
    }
    a->erase(a->begin());
  }
  return true;
}

bool parse_call(const std::vector<Token>& written, Action* out, std::string* error) {
  // Works on a copy so the caller words can be erased while line->args stays as written.
  std::vector<Token> a = written;
  Call call;
  if (!parse_caller(&a, &call.caller, error)) return false;
  if (a.empty()) {
    *error = "'call' needs a function name";
    return false;
  }
  const std::string& name = a[0].text;
  call.function = find_library_function(name);
  if (call.function == nullptr) {
    *error = "'" + name + "' is not a function of the control library";
    return false;
  }
  const auto& kinds = call.function->kinds;
  // The first remaining argument is the function's name, so it is not counted.
  const size_t given = a.size() - 1;
  if (given != kinds.size()) {
    *error = name + " takes " + std::to_string(kinds.size()) + " argument" +
             (kinds.size() == 1 ? "" : "s") + ", " + std::to_string(given) + " given";
    return false;
  }
  for (size_t i = 0; i < kinds.size(); ++i) {
    const Token& token = a[i + 1];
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
    call.args.push_back(std::move(arg));
  }
  *out = std::move(call);
  return true;
}

// Takes no arguments; the table's 0..0 count has already refused any.
bool parse_exit_game(const std::vector<Token>&, Action* out, std::string*) {
  *out = ExitGame{};
  return true;
}

bool plain_name(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
      return false;
  }
  return true;
}

bool parse_shot(const std::vector<Token>& a, Action* out, std::string* error) {
  // a[0] exists because the table gives shot exactly one argument.
  Shot shot{a[0].text};
  if (!plain_name(shot.name)) {
    *error = "'" + shot.name + "' is not a plain file name (letters, digits, - _ .)";
    return false;
  }
  *out = std::move(shot);
  return true;
}

bool parse_fault(const std::vector<Token>& a, Action* out, std::string* error) {
  // The fault row's min_args is -1, so this function checks the count for each kind itself, and a
  // known kind with the wrong count gets the general message.
  const std::string kind = a.empty() ? "" : a[0].text;
  Fault fault;
  if (kind == "remove-card" && a.size() == 1) {
    fault.kind = FaultKind::REMOVE_CARD;
  } else if (kind == "insert-card" && a.size() == 1) {
    fault.kind = FaultKind::INSERT_CARD;
  } else if (kind == "read-error" && a.size() == 3) {
    fault.kind = FaultKind::READ_ERROR;
    fault.path = a[1].text;
    int32_t offset = 0;
    if (a[2].quoted || !parse_int32(a[2].text, &offset) || offset < 0) {
      *error = "read-error needs a byte offset, not '" + a[2].text + "'";
      return false;
    }
    fault.offset = offset;
  } else if (kind == "audio-busy" && a.size() == 2) {
    fault.kind = FaultKind::AUDIO_BUSY;
    // The channel must lie in 0 to AUDIO_CHANNELS - 1; a quoted or non-numeric channel fails
    // first.
    if (a[1].quoted || !parse_int32(a[1].text, &fault.channel) || fault.channel < 0 ||
        fault.channel >= sim::AUDIO_CHANNELS) {
      *error = "audio-busy needs a channel from 0 to 7, not '" + a[1].text + "'";
      return false;
    }
  } else {
    *error =
        "fault must be one of: remove-card, insert-card, read-error PATH OFFSET, "
        "audio-busy CHANNEL";
    return false;
  }
  *out = std::move(fault);
  return true;
}

bool parse_key(const std::vector<Token>& a, Action* out, std::string* error) {
  Key key;
  // A quoted key name is never looked up.
  key.key = a[0].quoted ? nullptr : sim::find_key(a[0].text);
  if (key.key == nullptr) {
    *error = "'" + a[0].text + "' is not a key of the window (see --help)";
    return false;
  }
  if (a[1].quoted || (a[1].text != "down" && a[1].text != "up")) {
    *error = "a key goes 'down' or 'up', not '" + a[1].text + "'";
    return false;
  }
  key.down = a[1].text == "down";
  *out = key;
  return true;
}

bool parse_end(const std::vector<Token>&, Action* out, std::string*) {
  *out = End{};
  return true;
}

// The help's left column: two spaces, then the verb and its arguments
// padded to this width.
constexpr size_t VERB_COLUMN = 23;

// Rows appear in the help and in the unknown-verb message in this order; call and fault have
// min_args -1 because their counts depend on their own words.
const VerbRow VERBS[] = {
    {"hold", "BUTTONS", "none, a hex word, or NOTE+L style names", 1, 1, parse_hold},
    {"tap", "BUTTONS [SECONDS]", "hold, then none after SECONDS (default 0.1)", 1, 2, parse_tap},
    {"call", "[priority=N] [mode=user|kernel] FUNCTION [ARGS]",
     "\ncall the control library as another module would\n"
     "(default: user mode at priority 32)",
     -1, -1, parse_call},
    {"exit-game", "", "the system starts its program-loading thread", 0, 0, parse_exit_game},
    {"shot", "NAME", "save the visible picture as NAME.png", 1, 1, parse_shot},
    {"fault", "KIND [ARGS]",
     "remove-card, insert-card, read-error PATH OFFSET,\n"
     "audio-busy CHANNEL",
     -1, -1, parse_fault},
    {"key", "KEY down|up",
     "a key of the window's key map (through the window's\n"
     "keyboard when there is one)",
     2, 2, parse_key},
    {"end", "", "end the run", 0, 0, parse_end},
};

// Exact, case-sensitive match against each row's name.
const VerbRow* find_verb(std::string_view name) {
  for (const VerbRow& row : VERBS) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

}  // namespace

bool parse_verb(ScenarioLine* line, std::string* error) {
  const std::string& verb = line->verb_name;
  const VerbRow* row = find_verb(verb);
  if (row == nullptr) {
    std::string names;
    // The list of verbs comes from the table, so a new row appears here by itself.
    for (const VerbRow& r : VERBS) names += (names.empty() ? "" : ", ") + std::string(r.name);
    *error = "unknown verb '" + verb + "' (" + names + ")";
    return false;
  }
  const auto given = static_cast<int>(line->args.size());
  // For rows with fixed counts, a parse function may index up to max_args - 1 without checking.
  // Giving tap three arguments fails here with "usage: TIME tap BUTTONS [SECONDS]".
  if (row->min_args >= 0 && (given < row->min_args || given > row->max_args)) {
    *error = "usage: TIME " + verb + (row->args[0] != '\0' ? " " : "") + row->args;
    return false;
  }
  // Each parse function writes line->action only once its line has parsed.
  return row->parse(line->args, &line->action, error);
}

const VerbRow* verb_rows(size_t* count) {
  *count = sizeof VERBS / sizeof VERBS[0];
  return VERBS;
}

std::string verbs_help() {
  std::string text;
  for (const VerbRow& row : VERBS) {
    std::string left = row.name;
    // A verb with no arguments shows only its name.
    if (row.args[0] != '\0') left += std::string(" ") + row.args;
    text += help_row(left, VERB_COLUMN, row.help);
  }
  return text;
}

}  // namespace cli
