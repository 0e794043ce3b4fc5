// A track being opened, one card call a step: its file opened, its size
// asked for, its head read into next_input (ID3v2 tags skipped by their
// declared size, however much cover art they hold, and the padding after
// them; the encoder's information frame recognised and left out), and the
// file left where reading goes on. While the track before plays its final
// data out, the steps are made one after each block the channel takes, so
// the channel never waits on the card at the change; after a change
// someone asked for, they are made one after the other.
#pragma once

#include <stdint.h>

#include "playback/player_progress.h"

namespace player {

enum class OpenStep { NONE, CLOSE_BEFORE, SELECT, OPEN, SIZE, READ, SEEK_BEGIN, READY };

struct Opening {
  OpenStep step = OpenStep::NONE;
  bool owns_file = false;   // file_handle is this track's: the track before has closed its file
  bool open_failed = false;  // the open gave no descriptor
  bool list_ended = false;  // the list had no next entry
  int32_t begin = 0;        // where playback is to start: 0, or a start offset
  int32_t read_at = 0;      // the offset the next read or seek goes to
  int32_t window_at = 0;    // next_input holds the file's bytes [window_at, window_at + window_bytes)
  int32_t window_bytes = 0;
  int32_t reads = 0;        // windows read
  int32_t scan_at = 0;      // where the search for the first frame goes on; -1 once it is over
  int32_t frame_at = -1;    // the first frame, -1 when none was found
  int32_t tags_end = 0;     // past the ID3v2 tags at the file's start
  int32_t kept = -1;        // where in next_input the bytes kept for the decoder begin; -1 none
  uint32_t blocks = 0;      // blocks the channel had taken at the last step
  Progress track;           // the track's own counts, once READY
};

// One step of the open: at most a seek and a read, or one other card call.
void open_step(Opening& o);

// The next entry of a list is prepared while the track before plays its
// final data out: one step after each block the channel takes.
void prepare_next(Opening& o);

// A track prepared and not taken: its file is closed.
void drop(Opening& o);

}  // namespace player
