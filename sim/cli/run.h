// One run of vornax-sim as a whole: the board with its devices and outputs,
// and the steps the run takes. The course of the run is in runner.cpp, what
// each scenario line does in run_actions.cpp.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sim/audio/audio_stream.h"
#include "sim/audio/wav_sink.h"
#include "sim/board.h"
#include "sim/cli/desktop.h"
#include "sim/cli/options.h"
#include "sim/cli/printable.h"
#include "sim/cli/progress.h"
#include "sim/cli/scenario.h"
#include "sim/cli/summary.h"
#include "sim/controller/keymap.h"
#include "sim/stand_in_game.h"

namespace cli {

// Says on standard error what went wrong, in printable characters.
inline void complain(const std::string& message) {
  std::fprintf(stderr, "vornax-sim: %s\n", printable(message).c_str());
}

class Run {
 public:
  Run(const Options& options, ScenarioReader* scenario, const Desktop* desktop)
      : options_(options),
        scenario_(scenario),
        desktop_(desktop),
        stream_(board_.audio()),
        progress_(!options.quiet && isatty(STDOUT_FILENO) != 0, board_) {}

  int go();

 private:
  bool set_up();
  // Whether the run goes on: not once the module faulted, nor once it
  // unloaded itself (unless a window shows what follows), nor after a quit,
  // nor once an output failed (a full disk, or standard output's reader gone:
  // the run has failed, and what is kept ends there, closed whole).
  bool goes_on() {
    return !quit_ && board_.faults().empty() &&
           (window_ != nullptr || !board_.loader().unloaded()) && board_.trace().file_ok() &&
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
  void press(const sim::KeyBinding& key, bool down);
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
  sim::Board board_;
  sim::StandInGame game_{board_};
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

}  // namespace cli
