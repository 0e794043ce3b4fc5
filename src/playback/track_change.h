// The change from one track to the next: choosing and opening the next
// track, and closing the one that ended.
#pragma once

#include "playback/player_progress.h"
#include "playback/track_opening.h"

namespace player {

// `continuing`: the track before ended by itself, so this one goes on in
// the half being filled; after a change someone asked for, it starts anew.
// A list's next entry prepared meanwhile is taken unless a play request or
// a stop came since its open.
Block choose(Progress& p, Opening& o, bool continuing);

// A single file with repeat that played out by itself starts over, unless
// a read failed or the whole pass gave no sample: a file that cannot play
// never keeps the thread busy for ever.
bool loops(const Progress& p);

// Closes the ended track's file, unless the next track's file is open in
// its place.
Block track_end(Progress& p, const Opening& o);

}  // namespace player
