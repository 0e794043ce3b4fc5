// What a skip request does to the track being played.
#pragma once

#include "playback/player_progress.h"

namespace player {

// A skip acts only on the track it was asked for; one left over from an
// earlier track is never taken.
bool take_skip();

// A skip on a single file with repeat plays what the buffer holds, the
// chunk just read included, then starts the file over; anywhere else it
// ends the track.
bool repeating_single_file();

// After each read: a skip asked for meanwhile counts as the end of the file.
Block after_read(Progress& p);

}  // namespace player
