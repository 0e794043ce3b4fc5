/*
 * Drives one simulated run from start to exit status. set_up opens the optional window and points
 * the card at the host folder. It also routes every trace record to the run log and attaches the
 * WAV and live-audio sinks to the stream. go schedules window refreshes from virtual time 0, loads
 * the module, then reads scenario lines one by one, running the kernel up to each line's time
 * before acting on it. The kernel's clock listener keeps the audio stream and progress display in
 * step with virtual time. finish saves the window shot, closes audio and trace, prints the summary
 * and folds faults and write failures into the exit status.
 */
#include "sim/cli/runner.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "sim/cli/printable.h"
#include "sim/cli/run.h"
#include "sim/loader/module_view.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
using sim::KeyBinding;

// Creates the folder a file is to be written in.
bool make_parent(const fs::path& file, std::string* error) {
  // create_directories leaves ec clear when the folder already exists, so an existing parent
  // counts as success; a bare file name with no parent also succeeds.
  std::error_code ec;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  if (ec) *error = file.parent_path().string() + ": " + ec.message();
  return !ec;
}

// Formats virtual time with millisecond digits: ticks worth 1.5 seconds give "1.500 s".
std::string seconds_text(sim::Ticks t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", sim::to_seconds(t));
  return text;
}

}  // namespace

void Run::refresh() {
  // A false poll (the window was closed) sets quit_, yet the picture and status are still drawn
  // once more before the chain of refreshes stops.
  if (!window_->poll([this](const KeyBinding& key, bool down) { press(key, down); })) quit_ = true;
  window_->take_picture(board_.display());
  window_->show(status_lines());
  if (quit_) return;
  ++refreshes_;
  // The next refresh is scheduled at an absolute multiple of DISPLAY_REFRESH_TICKS counted from 0,
  // not relative to now, so refreshes do not drift; the third refresh asks for 3 *
  // DISPLAY_REFRESH_TICKS.
  board_.kernel().at(refreshes_ * sim::DISPLAY_REFRESH_TICKS, [this] { refresh(); });
}

std::vector<std::string> Run::status_lines() const {
  // 60 characters fit the window's width at any scale.
  char state[160];
  const sim::ModuleView view = sim::view_module(board_);
  const char* status = view.unloaded ? "unloaded" : sim::status_name(view.status);
  std::snprintf(state, sizeof state, "  %s  %s  CPU %d/bus %d MHz  vol %d%%", status,
                view.shuffled ? "RAND" : "SEQ", view.cpu_mhz, view.bus_mhz,
                static_cast<int>(view.volume_percent));
  std::string second;
  // The second line shows the unload time once unloaded, a notice while the game's exit is under
  // way, and otherwise the last file the log saw opened.
  if (view.unloaded) {
    second = std::string(exit_started_ ? "Game exited; " : "") + "VORNAX unloaded at " +
             seconds_text(board_.loader().unload_time());
  } else if (exit_started_) {
    second = "Game exits; VORNAX unloads at its next poll";
  } else {
    second = log_.opened_count() == 0 ? "no file opened yet" : log_.last_opened().path;
  }
  // The first line is the virtual time followed by the state text, which starts with two spaces.
  return {seconds_text(board_.now()) + state, second};
}

bool Run::set_up() {
  std::string error;
  if (options_.window) {
    // The new window is kept in window_ only after it opens; a failed one is dropped at the
    // return.
    std::unique_ptr<Window> window = desktop_->new_window();
    if (!window->open(options_.scale, &error)) {
      complain("--window: " + error);
      return false;
    }
    window_ = std::move(window);
  }
  // Any std::exception from setting up the card is reported as a missing card folder.
  try {
    board_.card().use_host_folder(options_.ms0);
    board_.card().set_latency(options_.card_latency);
  } catch (const std::exception&) {
    complain(options_.ms0.string() + ": the card folder does not exist");
    return false;
  }
  board_.set_clock_seconds(options_.clock);

  sim::Trace& trace = board_.trace();
  trace.set_keep(false);  // the run log keeps what the summary needs
  // Records reach the run log as they are made, whether or not a trace file is written.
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
    // Short-circuit: the WAV file is opened only when its folder exists, and either failure has
    // already filled error.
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
    // A missing sound device is not a usage failure; the run goes on with whatever other sinks
    // there are.
    if (live_->open(&problem)) {
      stream_.add_sink(live_.get());
    } else {
      complain("no sound device (" + problem + "); going on silently");
    }
  }
  // Nobody listens: keep only the timing of the blocks, not hours of samples.
  if (!stream_.active()) board_.audio().set_discard_samples(true);

  // Ticks become samples by integer division, so a partly elapsed sample waits for the next clock
  // step before the stream pulls it.
  board_.kernel().set_clock_listener([this](sim::Ticks now) {
    stream_.advance_to(now / sim::TICKS_PER_SAMPLE);
    // What the stream has handed on is never mixed again: a long run keeps
    // only the blocks still to be heard.
    board_.audio().forget_blocks_before(stream_.frames_written());
    progress_.update(now);
  });
  if (options_.realtime) board_.kernel().set_realtime(true);
  return true;
}

bool Run::run_to(sim::Ticks when) {
  // run_while stops at `when` or as soon as goes_on turns false; the second goes_on check tells
  // the caller which of the two happened.
  board_.kernel().run_while([this] { return goes_on(); }, when);
  return goes_on();
}

bool Run::play_lines(sim::Ticks end, sim::Ticks* last_time) {
  // With no scenario nothing is played, and go runs on to --until (or forever, for a window).
  if (scenario_ == nullptr) return true;
  ScenarioLine line;
  std::string error;
  while (scenario_->next(&line, &error)) {
    // A line beyond the end time is read but not acted on; returning true lets go still run to the
    // end time.
    if (line.time > end) return true;
    if (!run_to(line.time)) return false;
    *last_time = line.time;
    trace_line(line);
    if (!act(line)) return false;
  }
  // next returned false with no error: the end of the input.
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
  // This first refresh at tick 0 starts the chain that refresh keeps rescheduling.
  if (window_ != nullptr) board_.kernel().at(0, [this] { refresh(); });
  board_.loader().load();
  sim::Ticks last_time = 0;
  if (play_lines(until, &last_time)) {
    // Without --until or a window the run stops at the last line's time; a window without --until
    // runs to INT64_MAX, that is until goes_on turns false.
    run_to(options_.until || options_.window ? until : last_time);
  }
  return finish();
}

int Run::finish() {
  // Taken first so the window shot, the audio end and the summary all agree on the run's length.
  const sim::Ticks end = board_.now();
  if (!options_.window_shot.empty()) {
    std::string error;
    // A shot requested without a window fails here, the same as a failed save.
    if (make_parent(options_.window_shot, &error) && window_ != nullptr &&
        window_->save_png(options_.window_shot, status_lines())) {
      outputs_.shots.push_back(options_.window_shot.string());
    } else {
      complain(options_.window_shot.string() + ": cannot save the window's picture");
      usage_failed_ = true;
    }
  }
  // Audio ends at the first sample at or after `end`, so the WAV covers the whole run.
  const bool audio_ok = stream_.finish(sim::sample_at_or_after(end));
  const bool trace_ok = board_.trace().close_file();
  progress_.clear();
  print_summary(std::cout, board_, log_, end, outputs_);
  // Flushing before the stream checks below lets buffered write errors show up in them.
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
  // Module faults outrank usage failures in the exit status; every fault is reported before
  // returning.
  if (!board_.faults().empty()) {
    for (const std::string& f : board_.faults()) complain("module fault: " + f);
    return EXIT_MODULE_FAULT;
  }
  return usage_failed_ ? EXIT_USAGE : EXIT_COMPLETED;
}

int run(const Options& options, ScenarioReader* scenario, const Desktop* desktop) {
  // The Run object lives only for this one call.
  return Run(options, scenario, desktop).go();
}

}  // namespace cli
