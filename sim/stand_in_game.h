// The stand-in game: a user-mode thread that paints a moving test picture
// over the whole visible frame buffer once a frame, as a game redraws its
// screen, so VORNAX's text can be seen over a running game and covered again.
//
// It paints just after each vertical blank (every 1/60 s of virtual time),
// so a picture stays on screen for one whole refresh. What VORNAX draws in
// between is seen at the next refresh and covered by the game's next frame:
// with the module drawing every 50 ms the text is on one refresh in three,
// and flickers, as it does on the console over a game that redraws all of
// its screen every frame.
#pragma once

#include <cstdint>

#include "sim/board.h"

namespace sim {

// One refresh of the display.
constexpr Ticks DISPLAY_REFRESH_TICKS = TICKS_PER_SECOND / 60;

class StandInGame {
 public:
  explicit StandInGame(Board& board) : board_(board) {}

  // Spawns the game's thread, which paints its first frame at once.
  void start();
  // The game quits: its thread ends when it wakes for the next frame, and
  // the last picture stays in the frame buffer.
  void exit() { exiting_ = true; }
  bool exiting() const { return exiting_; }

  // Frame `frame` of the picture, into the visible part of a buffer of
  // Display's size.
  static void paint(uint32_t* frame_buffer, int64_t frame);

 private:
  Board& board_;
  bool exiting_ = false;
};

}  // namespace sim
