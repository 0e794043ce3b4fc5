// Reading and decoding the track being played: the refill from the card,
// the feed to the decoder, the decode of a frame, the file's end, and the
// start over of a repeating file. Each returns the player's next step.
#pragma once

#include "playback/player_progress.h"
#include "playback/track_opening.h"

namespace player {

// The next frame, or what the state of the decoder asks for first: a refill,
// or the track's end. While the final data plays out, the list's next entry
// is prepared one step a block.
Block decode(Progress& p, Opening& o);

// Reads what the decoder has room for, after the bytes it has not consumed.
Block refill(Progress& p);

// Hands the bytes read to the decoder and decodes the first frame of them.
Block feed(Progress& p);

// The end of the file, or a skip: the final data is played out, less the
// tags at the file's end, with the encoder's padding trimmed.
Block file_end(Progress& p);

// A single file with repeat starts over at its first audio frame, in the
// same file, once what was read of it has played out. The samples go on in
// the half being filled: nothing dropped, nothing inserted.
Block restart(Progress& p);

}  // namespace player
