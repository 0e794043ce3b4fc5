/*
 * Draws the progress line on standard output. Each draw starts with a carriage return, so it
 * overwrites the one before it. note and clear blank the line first, so other output never mixes
 * into it. Redraws are throttled by the steady clock, not by virtual time.
 */
#include "sim/cli/progress.h"

#include <chrono>
#include <cstdio>

#include "sim/cli/printable.h"
#include "sim/cli/summary.h"
#include "sim/loader/module_view.h"

namespace cli {
namespace {

constexpr int64_t REDRAW_NS = 100'000'000;
constexpr int LINE_WIDTH = 79;

int64_t wall_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void Progress::update(sim::Ticks now) {
  if (!enabled_) return;
  const int64_t wall = wall_ns();
  // The first draw is never held back; each later one waits until 100 ms of wall time has passed.
  if (shown_ && wall - last_draw_ns_ < REDRAW_NS) return;
  last_draw_ns_ = wall;
  const sim::ModuleView view = sim::view_module(board_);
  std::string line = format_time(sim::to_microseconds(now)) + "  " + sim::status_name(view.status);
  if (view.status != 0) line += "  " + printable(view.track_path);
  // Padding to 79 blanks covers what a longer earlier line left behind, and a longer line is cut
  // to 79.
  line.resize(LINE_WIDTH, ' ');
  std::printf("\r%s", line.c_str());
  std::fflush(stdout);
  shown_ = true;
}

void Progress::note(const std::string& line) {
  clear();
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void Progress::clear() {
  if (!shown_) return;
  std::printf("\r%-*s\r", LINE_WIDTH, "");
  std::fflush(stdout);
  shown_ = false;
}

}  // namespace cli
