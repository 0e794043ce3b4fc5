// What the player thread keeps for itself across its steps, and the step
// it takes next. Only the player thread reads or writes these.
#pragma once

#include <stdint.h>

#include "playback/stream_tags.h"

namespace player {

// The player thread's steps; see player_thread.cpp for how they follow.
enum class Block { WAKE, CHOOSE, DECODE, REFILL, FEED, FILE_END, TRACK_END, IDLE, TEARDOWN };

// What the thread keeps of the track it plays.
struct Progress {
  int32_t remaining_bytes = 0;  // bytes of the file not yet read; 0 is the end
  int32_t leftover = 0;         // bytes the decoder has not consumed, carried to the front
  int32_t read_count = 0;       // bytes the last read brought (plus the guard bytes at the end)
  bool read_failed = false;     // the last read failed or brought nothing: the end of the file
  bool draining = false;        // the file's final data is being played out
  bool finished = false;        // the decoder has played the final data out: the track ended by itself
  bool skipped = false;         // the last read was followed by a skip request
  // Frames of this track that gave it samples, since it was opened or last
  // started over. A frame trimmed away whole does not count: a file whose
  // tag trims everything must not loop for ever without a block to pace it.
  int32_t frames_played = 0;
  // The file, as its first bytes describe it (read once, at the open).
  int32_t file_bytes = 0;   // its size
  int32_t audio_start = 0;  // its first audio frame: past an ID3v2 tag and the information frame
  int32_t skip = 0;         // decoded samples before the track's first, from the audio start
  int32_t tail = 0;         // decoded samples after its last: the encoder's padding
};

// The file's last bytes come in one read of at least this many: its tags
// at the end and its last frames whole, enough frames to hold the largest
// padding a LAME tag can give (4095 samples: 8 frames of 576 samples at
// 160 kbit/s and 16 kHz, 721 bytes each; 3 frames of 1152 at 320 kbit/s
// and 32 kHz, 1441 bytes each).
constexpr int32_t FINAL_READ_BYTES = TRAILING_TAG_READ_BYTES + 8 * 721;

// The count is a 32-bit word that wraps as the console's arithmetic does:
// any start offset a caller passes (INT32_MIN included) lowers it without
// overflow, and only its reaching exactly 0 means anything.
inline int32_t lowered(int32_t count, int32_t by) {
  return static_cast<int32_t>(static_cast<uint32_t>(count) - static_cast<uint32_t>(by));
}

}  // namespace player
