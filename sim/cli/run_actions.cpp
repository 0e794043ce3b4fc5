// What each line of a scenario does to the board, one case for each verb,
// and the keys of the window as the board's controller sees them.
#include <filesystem>
#include <variant>

#include "sim/cli/printable.h"
#include "sim/cli/run.h"

namespace cli {

namespace fs = std::filesystem;
using sim::KeyAction;
using sim::KeyBinding;

// Buttons are collected in keys_, so keys held together combine, and the controller gets the whole
// held set after each change. Exit and quit act on the press only; their release does nothing.
void Run::press(const KeyBinding& key, bool down) {
  switch (key.action) {
    case KeyAction::BUTTON:
      if (down) {
        keys_.press(key);
      } else {
        keys_.release(key);
      }
      board_.controller().set_buttons(keys_.buttons());
      return;
    case KeyAction::GAME_EXITS:
      if (down) exit_game();
      return;
    case KeyAction::QUIT:
      if (down) quit_ = true;
      return;
  }
}

void Run::exit_game() {
  if (exit_started_) return;
  exit_started_ = true;
  game_.exit();
  board_.loader().start_exit_thread();
}

// Records the line in the trace at the current virtual time. A call is not echoed here, because
// act notes it later with its result.
void Run::trace_line(const ScenarioLine& line) {
  sim::TraceRecord r;
  r.kind = sim::TraceRecord::SCRIPT;
  r.t_us = sim::to_microseconds(board_.now());
  r.name = line.verb_name;
  r.args = line.trace_args;
  std::string text = format_time(r.t_us) + "  " + line.verb_name;
  board_.trace().add(std::move(r));
  if (std::holds_alternative<Call>(line.action)) return;  // noted with its result
  // Quoted arguments are shown in quotes again, so the echo reads like the scenario line, and
  // printable escapes control bytes.
  for (const Token& t : line.args) text += " " + (t.quoted ? "\"" + t.text + "\"" : t.text);
  note(printable(text));
}

// std::visit picks the overload below that matches the verb held in the line's variant.
bool Run::act(const ScenarioLine& line) {
  return std::visit([&](const auto& action) { return act(line, action); }, line.action);
}

bool Run::act(const ScenarioLine&, const Hold& hold) {
  board_.controller().set_buttons(hold.buttons);
  return true;
}

// The buttons are pressed now, and the kernel sets them all to 0 tap.length later. That also
// clears any buttons set by an earlier Hold.
bool Run::act(const ScenarioLine&, const Tap& tap) {
  board_.controller().set_buttons(tap.buttons);
  board_.kernel().at(board_.now() + tap.length,
                       [this] { board_.controller().set_buttons(0); });
  return true;
}

bool Run::act(const ScenarioLine& line, const Call& call) {
  // With the module unloaded there is nothing to call, so the line is skipped with a message and
  // the run goes on.
  if (board_.loader().unloaded()) {
    complain(where(line) + ": the module is unloaded; the call is left out");
    return true;
  }
  const CallOutcome outcome = call_library(board_, *call.function, call.args, call.caller);
  if (!outcome.ran) {
    // A fault during the call is reported with the others at the end.
    if (board_.faults().empty()) complain(where(line) + ": " + outcome.problem);
  } else if (log_.calls_count() != 0) {
    // The note uses the call log's last entry, which carries the call's result.
    note(format_time(log_.last_call().t_us) + "  call " + printable(log_.last_call().text));
  }
  return true;
}

bool Run::act(const ScenarioLine&, const ExitGame&) {
  exit_game();
  return true;
}

bool Run::act(const ScenarioLine& line, const Shot& shot) {
  std::error_code ec;
  // The shots folder is created when first needed. A screenshot that cannot be written ends the
  // run, counted as a usage failure.
  fs::create_directories(options_.shots, ec);
  const fs::path path = options_.shots / (shot.name + ".png");
  if (ec || !board_.display().save_png(path)) {
    complain(where(line) + ": cannot write " + path.string());
    usage_failed_ = true;
    return false;
  }
  outputs_.shots.push_back(path.string());
  return true;
}

bool Run::act(const ScenarioLine& line, const Fault& fault) {
  switch (fault.kind) {
    case FaultKind::REMOVE_CARD:
      board_.card().remove_card();
      return true;
    case FaultKind::INSERT_CARD:
      board_.card().insert_card();
      return true;
    case FaultKind::READ_ERROR:
      // fail_reads_from throws for a path that is not on the card. That is reported as the
      // scenario's mistake and ends the run.
      try {
        board_.card().fail_reads_from(fault.path, fault.offset);
      } catch (const std::exception&) {
        complain(where(line) + ": '" + fault.path + "' is not a path on the card");
        usage_failed_ = true;
        return false;
      }
      return true;
    case FaultKind::AUDIO_BUSY:
      board_.audio().hold_for_other_module(fault.channel);
      return true;
  }
  return true;
}

bool Run::act(const ScenarioLine&, const Key& key) {
  if (window_ != nullptr) {
    // With a window, the key is queued so that it returns through poll in order with real key
    // presses. Without a window, it goes straight to press.
    window_->push_key(*key.key, key.down);  // the keyboard's own road
  } else {
    press(*key.key, key.down);
  }
  return true;
}

// An end line stops the run at its own time.
bool Run::act(const ScenarioLine&, const End&) { return false; }

}  // namespace cli
