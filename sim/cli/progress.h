// The progress line: virtual time, the status and the file playing, redrawn
// in place on a terminal while the run goes. Notes printed meanwhile go
// above it.
#pragma once

#include <cstdint>
#include <string>

#include "sim/board.h"
#include "sim/kernel/clock.h"

namespace cli {

class Progress {
 public:
  Progress(bool enabled, const sim::Board& board) : enabled_(enabled), board_(board) {}

  // Redraws at most ten times a second of wall time, however fast virtual
  // time runs.
  void update(sim::Ticks now);
  // Prints a line of its own on standard output, above the progress line.
  void note(const std::string& line);
  // Removes the progress line, before the summary.
  void clear();

 private:
  bool enabled_;
  const sim::Board& board_;
  bool shown_ = false;
  int64_t last_draw_ns_ = 0;
};

}  // namespace cli
