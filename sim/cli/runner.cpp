#include "sim/cli/runner.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "sim/audio/audio_stream.h"
#include "sim/audio/wav_sink.h"
#include "sim/board.h"
#include "sim/cli/printable.h"
#include "sim/cli/progress.h"
#include "sim/cli/summary.h"
#include "sim/controller/keymap.h"
#include "sim/loader/module_view.h"
#include "sim/stand_in_game.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
using sim::KeyAction;
using sim::KeyBinding;

void complain(const std::string& message) {
  std::fprintf(stderr, "vornax-sim: %s\n", printable(message).c_str());
}

// Creates the folder a file is to be written in.
bool make_parent(const fs::path& file, std::string* error) {
  std::error_code ec;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  if (ec) *error = file.parent_path().string() + ": " + ec.message();
  return !ec;
}

std::string seconds_text(sim::Ticks t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", sim::to_seconds(t));
  return text;
}

class Run {
 public:
  Run(const Options& options, ScenarioReader* scenario, const Desktop* desktop)
      : options_(options),
        scenario_(scenario),
        desktop_(desktop),
        stream_(console_.audio()),
        progress_(!options.quiet && isatty(STDOUT_FILENO) != 0, console_) {}

  int go();

 private:
  bool set_up();
  // Whether the run goes on: not once the module faulted, nor once it
  // unloaded itself (unless a window shows what follows), nor after a quit,
  // nor once an output failed (a full disk, or standard output's reader gone:
  // the run has failed, and what is kept ends there, closed whole).
  bool goes_on() {
    return !quit_ && console_.faults().empty() &&
           (window_ != nullptr || !console_.loader().unloaded()) && console_.trace().file_ok() &&
           !wav_.failed() && std::ferror(stdout) == 0;
  }
  // Plays the scenario's lines; false when the run ended before the last.
  bool play_lines(sim::Ticks end, sim::Ticks* last_time);
  // The end of the run: every output finished, the summary, the messages.
  int finish();
  // Runs the console to `when`; false once the run must end early.
  bool run_to(sim::Ticks when);
  // One refresh of the window, at every vertical blank: the keyboard, then
  // the picture as the display shows it until the next one.
  void refresh();
  void press(const KeyBinding& key, bool down);
  void exit_game();
  std::vector<std::string> status_lines() const;
  // Acts on one line, one case for each verb; false when the run ends here.
  bool act(const ScenarioLine& line);
  bool act(const ScenarioLine& line, const Hold& hold);
  bool act(const ScenarioLine& line, const Tap& tap);
  bool act(const ScenarioLine& line, const Call& call);
  bool act(const ScenarioLine& line, const ExitGame& exit);
  bool act(const ScenarioLine& line, const Shot& shot);
  bool act(const ScenarioLine& line, const Fault& fault);
  bool act(const ScenarioLine& line, const Key& key);
  bool act(const ScenarioLine& line, const End& end);
  void trace_line(const ScenarioLine& line);
  std::string where(const ScenarioLine& line) const {
    return scenario_->file() + ":" + std::to_string(line.number);
  }
  void note(const std::string& text) {
    if (!options_.quiet) progress_.note(text);
  }

  const Options& options_;
  ScenarioReader* scenario_;
  const Desktop* desktop_;
  std::unique_ptr<Window> window_;  // null unless open; opened first, closed last
  sim::Board console_;
  sim::StandInGame game_{console_};
  sim::AudioStream stream_;
  sim::WavSink wav_;
  std::unique_ptr<LiveAudio> live_;
  Progress progress_;
  RunLog log_;
  Outputs outputs_;
  sim::HeldKeys keys_;
  int64_t refreshes_ = 0;
  bool exit_started_ = false;
  bool quit_ = false;
  bool usage_failed_ = false;
};

void Run::refresh() {
  if (!window_->poll([this](const KeyBinding& key, bool down) { press(key, down); })) quit_ = true;
  window_->take_picture(console_.display());
  window_->show(status_lines());
  if (quit_) return;
  ++refreshes_;
  console_.kernel().at(refreshes_ * sim::DISPLAY_REFRESH_TICKS, [this] { refresh(); });
}

void Run::press(const KeyBinding& key, bool down) {
  switch (key.action) {
    case KeyAction::BUTTON:
      if (down) {
        keys_.press(key);
      } else {
        keys_.release(key);
      }
      console_.controller().set_buttons(keys_.buttons());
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
  console_.loader().start_exit_thread();
}

std::vector<std::string> Run::status_lines() const {
  // 60 characters fit the window's width at any scale.
  char state[160];
  const sim::ModuleView view = sim::view_module(console_);
  const char* status = view.unloaded ? "unloaded" : sim::status_name(view.status);
  std::snprintf(state, sizeof state, "  %s  %s  CPU %d/bus %d MHz  vol %d%%", status,
                view.shuffled ? "RAND" : "SEQ", view.cpu_mhz, view.bus_mhz,
                static_cast<int>(view.volume_percent));
  std::string second;
  if (view.unloaded) {
    second = std::string(exit_started_ ? "Game exited; " : "") + "VORNAX unloaded at " +
             seconds_text(console_.loader().unload_time());
  } else if (exit_started_) {
    second = "Game exits; VORNAX unloads at its next poll";
  } else {
    second = log_.opened_count() == 0 ? "no file opened yet" : log_.last_opened().path;
  }
  return {seconds_text(console_.now()) + state, second};
}

bool Run::set_up() {
  std::string error;
  if (options_.window) {
    std::unique_ptr<Window> window = desktop_->new_window();
    if (!window->open(options_.scale, &error)) {
      complain("--window: " + error);
      return false;
    }
    window_ = std::move(window);
  }
  try {
    console_.card().use_host_folder(options_.ms0);
    console_.card().set_latency(options_.card_latency);
  } catch (const std::exception&) {
    complain(options_.ms0.string() + ": the card folder does not exist");
    return false;
  }
  console_.set_clock_seconds(options_.clock);

  sim::Trace& trace = console_.trace();
  trace.set_keep(false);  // the run log keeps what the summary needs
  trace.set_listener([this](const sim::TraceRecord& r) { log_.observe(r); });
  if (!options_.trace.empty()) {
    if (!make_parent(options_.trace, &error)) {
      complain(error);
      return false;
    }
    if (!trace.open_file(options_.trace.string())) {
      complain(options_.trace.string() + ": cannot write the trace");
      return false;
    }
    outputs_.trace = options_.trace.string();
  }

  if (!options_.wav.empty()) {
    if (!make_parent(options_.wav, &error) || !wav_.open(options_.wav, &error)) {
      complain(error);
      return false;
    }
    stream_.add_sink(&wav_);
    outputs_.wav = options_.wav.string();
  }
  if (options_.play) {
    std::string problem;
    live_ = desktop_->new_live_audio();
    if (live_->open(&problem)) {
      stream_.add_sink(live_.get());
    } else {
      complain("no sound device (" + problem + "); going on silently");
    }
  }
  // Nobody listens: keep only the timing of the blocks, not hours of samples.
  if (!stream_.active()) console_.audio().set_discard_samples(true);

  console_.kernel().set_clock_listener([this](sim::Ticks now) {
    stream_.advance_to(now / sim::TICKS_PER_SAMPLE);
    // What the stream has handed on is never mixed again: a long run keeps
    // only the blocks still to be heard.
    console_.audio().forget_blocks_before(stream_.frames_written());
    progress_.update(now);
  });
  if (options_.realtime) console_.kernel().set_realtime(true);
  return true;
}

bool Run::run_to(sim::Ticks when) {
  console_.kernel().run_while([this] { return goes_on(); }, when);
  return goes_on();
}

void Run::trace_line(const ScenarioLine& line) {
  sim::TraceRecord r;
  r.kind = sim::TraceRecord::SCRIPT;
  r.t_us = sim::to_microseconds(console_.now());
  r.name = line.verb_name;
  r.args = line.trace_args;
  std::string text = format_time(r.t_us) + "  " + line.verb_name;
  console_.trace().add(std::move(r));
  if (std::holds_alternative<Call>(line.action)) return;  // noted with its result
  for (const Token& t : line.args) text += " " + (t.quoted ? "\"" + t.text + "\"" : t.text);
  note(printable(text));
}

bool Run::act(const ScenarioLine& line) {
  return std::visit([&](const auto& action) { return act(line, action); }, line.action);
}

bool Run::act(const ScenarioLine&, const Hold& hold) {
  console_.controller().set_buttons(hold.buttons);
  return true;
}

bool Run::act(const ScenarioLine&, const Tap& tap) {
  console_.controller().set_buttons(tap.buttons);
  console_.kernel().at(console_.now() + tap.length,
                       [this] { console_.controller().set_buttons(0); });
  return true;
}

bool Run::act(const ScenarioLine& line, const Call& call) {
  if (console_.loader().unloaded()) {
    complain(where(line) + ": the module is unloaded; the call is left out");
    return true;
  }
  const CallOutcome outcome = call_library(console_, *call.function, call.args, call.caller);
  if (!outcome.ran) {
    // A fault during the call is reported with the others at the end.
    if (console_.faults().empty()) complain(where(line) + ": " + outcome.problem);
  } else if (log_.calls_count() != 0) {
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
  fs::create_directories(options_.shots, ec);
  const fs::path path = options_.shots / (shot.name + ".png");
  if (ec || !console_.display().save_png(path)) {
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
      console_.card().remove_card();
      return true;
    case FaultKind::INSERT_CARD:
      console_.card().insert_card();
      return true;
    case FaultKind::READ_ERROR:
      try {
        console_.card().fail_reads_from(fault.path, fault.offset);
      } catch (const std::exception&) {
        complain(where(line) + ": '" + fault.path + "' is not a path on the card");
        usage_failed_ = true;
        return false;
      }
      return true;
    case FaultKind::AUDIO_BUSY:
      console_.audio().hold_for_other_module(fault.channel);
      return true;
  }
  return true;
}

bool Run::act(const ScenarioLine&, const Key& key) {
  if (window_ != nullptr) {
    window_->push_key(*key.key, key.down);  // the keyboard's own road
  } else {
    press(*key.key, key.down);
  }
  return true;
}

bool Run::act(const ScenarioLine&, const End&) { return false; }

bool Run::play_lines(sim::Ticks end, sim::Ticks* last_time) {
  if (scenario_ == nullptr) return true;
  ScenarioLine line;
  std::string error;
  while (scenario_->next(&line, &error)) {
    if (line.time > end) return true;
    if (!run_to(line.time)) return false;
    *last_time = line.time;
    trace_line(line);
    if (!act(line)) return false;
  }
  if (error.empty()) return true;
  // Only input that could not be checked before the run gets here.
  complain(error);
  usage_failed_ = true;
  return false;
}

int Run::go() {
  if (!set_up()) return EXIT_USAGE;
  // The run ends at --until, or at the first `end`, or at the last line; a
  // window's run goes on until it is closed.
  const sim::Ticks until = options_.until ? sim::seconds(*options_.until) : INT64_MAX;
  if (options_.game) game_.start();
  if (window_ != nullptr) console_.kernel().at(0, [this] { refresh(); });
  console_.loader().load();
  sim::Ticks last_time = 0;
  if (play_lines(until, &last_time)) {
    run_to(options_.until || options_.window ? until : last_time);
  }
  return finish();
}

int Run::finish() {
  const sim::Ticks end = console_.now();
  if (!options_.window_shot.empty()) {
    std::string error;
    if (make_parent(options_.window_shot, &error) && window_ != nullptr &&
        window_->save_png(options_.window_shot, status_lines())) {
      outputs_.shots.push_back(options_.window_shot.string());
    } else {
      complain(options_.window_shot.string() + ": cannot save the window's picture");
      usage_failed_ = true;
    }
  }
  const bool audio_ok = stream_.finish(sim::sample_at_or_after(end));
  const bool trace_ok = console_.trace().close_file();
  progress_.clear();
  print_summary(std::cout, console_, log_, end, outputs_);
  std::cout.flush();
  if (!audio_ok) {
    complain(options_.wav.string() + ": writing the WAV file failed; it is incomplete");
    usage_failed_ = true;
  }
  if (!trace_ok) {
    complain(options_.trace.string() + ": writing the trace failed; it is incomplete");
    usage_failed_ = true;
  }
  if (!std::cout || std::ferror(stdout) != 0) {
    complain("writing to standard output failed");
    usage_failed_ = true;
  }
  if (!console_.faults().empty()) {
    for (const std::string& f : console_.faults()) complain("module fault: " + f);
    return EXIT_MODULE_FAULT;
  }
  return usage_failed_ ? EXIT_USAGE : EXIT_COMPLETED;
}

}  // namespace

int run(const Options& options, ScenarioReader* scenario, const Desktop* desktop) {
  return Run(options, scenario, desktop).go();
}

}  // namespace cli
