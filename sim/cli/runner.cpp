#include "sim/cli/runner.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "core/player_state.h"
#include "sim/cli/audio_stream.h"
#include "sim/cli/game.h"
#include "sim/cli/keymap.h"
#include "sim/cli/live_audio.h"
#include "sim/cli/progress.h"
#include "sim/cli/summary.h"
#include "sim/cli/window.h"
#include "sim/console.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

void complain(const std::string& message) {
  std::fprintf(stderr, "vornax-sim: %s\n", message.c_str());
}

// Creates the folder a file is to be written in.
bool make_parent(const fs::path& file, std::string* error) {
  std::error_code ec;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  if (ec) *error = file.parent_path().string() + ": " + ec.message();
  return !ec;
}

// When the run ends if nothing ends it sooner: --until, else the first
// `end`, else the last line; a window's run goes on until it is closed.
sim::Ticks planned_end(const Options& options, const Scenario& scenario) {
  sim::Ticks end = INT64_MAX;
  if (options.until) end = sim::seconds(*options.until);
  for (const ScenarioLine& line : scenario.lines) {
    if (line.verb == Verb::END) {
      end = std::min(end, line.time);
      break;
    }
  }
  if (end == INT64_MAX && !options.window) {
    end = scenario.lines.empty() ? 0 : scenario.lines.back().time;
  }
  return end;
}

std::string seconds_text(sim::Ticks t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", sim::to_seconds(t));
  return text;
}

class Run {
 public:
  Run(const Options& options, const Scenario& scenario)
      : options_(options),
        scenario_(scenario),
        stream_(console_.audio()),
        progress_(!options.quiet && isatty(STDOUT_FILENO) != 0) {}

  int go();

 private:
  bool set_up();
  // Whether the run goes on: not once the module faulted, nor once it
  // unloaded itself (unless a window shows what follows), nor after a quit.
  bool goes_on() const {
    return !quit_ && console_.faults().empty() &&
           (window_.is_open() || !console_.module_unloaded());
  }
  // Runs the console to `when`; false once the run must end early.
  bool run_to(sim::Ticks when);
  // One refresh of the window, at every vertical blank: the keyboard, then
  // the picture as the display shows it until the next one.
  void refresh();
  void press(const KeyBinding& key, bool down);
  void exit_game();
  std::vector<std::string> status_lines() const;
  // Acts on one line; false when the run ends here.
  bool act(const ScenarioLine& line);
  void trace_line(const ScenarioLine& line);
  std::string where(const ScenarioLine& line) const {
    return scenario_.file + ":" + std::to_string(line.number);
  }
  void note(const std::string& text) {
    if (!options_.quiet) progress_.note(text);
  }

  const Options& options_;
  const Scenario& scenario_;
  Window window_;  // opened first, closed last
  sim::Console console_;
  StandInGame game_{console_};
  AudioStream stream_;
  LiveAudio live_;
  Progress progress_;
  RunLog log_;
  Outputs outputs_;
  HeldKeys keys_;
  int64_t refreshes_ = 0;
  bool exit_started_ = false;
  bool quit_ = false;
  bool usage_failed_ = false;
};

void Run::refresh() {
  if (!window_.poll([this](const KeyBinding& key, bool down) { press(key, down); })) quit_ = true;
  window_.take_picture(console_.display());
  window_.show(status_lines());
  if (quit_) return;
  ++refreshes_;
  console_.kernel().at(refreshes_ * FRAME_TICKS, [this] { refresh(); });
}

void Run::press(const KeyBinding& key, bool down) {
  switch (key.action) {
    case KeyAction::BUTTON:
      if (down) {
        keys_.press(key);
      } else {
        keys_.release(key);
      }
      console_.set_buttons(keys_.buttons());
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
  console_.start_exit_thread();
}

std::vector<std::string> Run::status_lines() const {
  // 60 characters fit the window's width at any scale.
  char state[160];
  const char* status = console_.module_unloaded() ? "unloaded" : status_name(module_status());
  std::snprintf(state, sizeof state, "  %s  %s  CPU %d/bus %d MHz  vol %d%%", status,
                g_player.random_mode != 0 ? "RAND" : "SEQ", console_.cpu_mhz(), console_.bus_mhz(),
                static_cast<int>(g_player.volume_percent));
  std::string second;
  if (console_.module_unloaded()) {
    second = std::string(exit_started_ ? "Game exited; " : "") + "VORNAX unloaded at " +
             seconds_text(console_.unload_time());
  } else if (exit_started_) {
    second = "Game exits; VORNAX unloads at its next poll";
  } else {
    second = log_.opened().empty() ? "no file opened yet" : log_.opened().back().path;
  }
  return {seconds_text(console_.now()) + state, second};
}

bool Run::set_up() {
  std::string error;
  if (options_.window && !window_.open(options_.scale, &error)) {
    complain("--window: " + error);
    return false;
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
    if (!make_parent(options_.wav, &error) || !stream_.open_wav(options_.wav, &error)) {
      complain(error);
      return false;
    }
    outputs_.wav = options_.wav.string();
  }
  if (options_.play) {
    std::string problem;
    if (live_.open(&problem)) {
      stream_.attach_live(&live_);
    } else {
      complain("no sound device (" + problem + "); going on silently");
    }
  }
  // Nobody listens: keep only the timing of the blocks, not hours of samples.
  if (!stream_.active()) console_.audio().set_discard_samples(true);

  console_.kernel().set_clock_listener([this](sim::Ticks now) {
    stream_.advance_to(now / sim::TICKS_PER_SAMPLE);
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
  if (line.verb == Verb::CALL) return;  // noted with its result
  for (const Token& t : line.args) text += " " + (t.quoted ? "\"" + t.text + "\"" : t.text);
  note(text);
}

bool Run::act(const ScenarioLine& line) {
  switch (line.verb) {
    case Verb::HOLD:
      console_.set_buttons(line.buttons);
      return true;
    case Verb::TAP:
      console_.set_buttons(line.buttons);
      console_.kernel().at(console_.now() + line.tap_length, [this] { console_.set_buttons(0); });
      return true;
    case Verb::CALL: {
      if (console_.module_unloaded()) {
        complain(where(line) + ": the module is unloaded; the call is left out");
        return true;
      }
      const CallOutcome outcome = call_library(console_, *line.function, line.call_args, line.caller);
      if (!outcome.ran) {
        // A fault during the call is reported with the others at the end.
        if (console_.faults().empty()) complain(where(line) + ": " + outcome.problem);
      } else if (!log_.calls().empty()) {
        note(format_time(log_.calls().back().t_us) + "  call " + log_.calls().back().text);
      }
      return true;
    }
    case Verb::EXIT_GAME:
      exit_game();
      return true;
    case Verb::KEY:
      if (window_.is_open()) {
        window_.push_key(*line.key, line.key_down);  // the keyboard's own road
      } else {
        press(*line.key, line.key_down);
      }
      return true;
    case Verb::SHOT: {
      std::error_code ec;
      fs::create_directories(options_.shots, ec);
      const fs::path path = options_.shots / (line.name + ".png");
      if (ec || !console_.display().save_png(path)) {
        complain(where(line) + ": cannot write " + path.string());
        usage_failed_ = true;
        return false;
      }
      outputs_.shots.push_back(path.string());
      return true;
    }
    case Verb::FAULT:
      switch (line.fault) {
        case FaultKind::REMOVE_CARD:
          console_.card().remove_card();
          return true;
        case FaultKind::INSERT_CARD:
          console_.card().insert_card();
          return true;
        case FaultKind::READ_ERROR:
          try {
            console_.card().fail_reads_from(line.path, line.offset);
          } catch (const std::exception&) {
            complain(where(line) + ": '" + line.path + "' is not a path on the card");
            usage_failed_ = true;
            return false;
          }
          return true;
        case FaultKind::AUDIO_BUSY:
          console_.audio().hold_for_other_module(line.channel);
          return true;
      }
      return true;
    case Verb::END:
      return false;
  }
  return true;
}

int Run::go() {
  if (!set_up()) return EXIT_USAGE;
  const sim::Ticks end = planned_end(options_, scenario_);
  if (options_.game) game_.start();
  if (window_.is_open()) console_.kernel().at(0, [this] { refresh(); });
  console_.load_module();
  bool going = true;
  for (const ScenarioLine& line : scenario_.lines) {
    if (line.time > end || !(going = run_to(line.time))) break;
    trace_line(line);
    if (!(going = act(line))) break;
  }
  if (going) run_to(end);

  const sim::Ticks finish = console_.now();
  if (!options_.window_shot.empty()) {
    std::string error;
    if (make_parent(options_.window_shot, &error) &&
        window_.save_png(options_.window_shot, status_lines())) {
      outputs_.shots.push_back(options_.window_shot.string());
    } else {
      complain(options_.window_shot.string() + ": cannot save the window's picture");
      usage_failed_ = true;
    }
  }
  const bool audio_ok = stream_.finish(sim::sample_at_or_after(finish));
  progress_.clear();
  print_summary(std::cout, console_, log_, finish, outputs_);
  std::cout.flush();
  if (!audio_ok) {
    complain(options_.wav.string() + ": writing the WAV file failed");
    usage_failed_ = true;
  }
  if (!console_.faults().empty()) {
    for (const std::string& f : console_.faults()) complain("module fault: " + f);
    return EXIT_MODULE_FAULT;
  }
  return usage_failed_ ? EXIT_USAGE : EXIT_COMPLETED;
}

}  // namespace

int run(const Options& options, const Scenario& scenario) { return Run(options, scenario).go(); }

}  // namespace cli
