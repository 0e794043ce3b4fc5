// Choosing the next entry of the track list, in order or shuffled, and the
// pseudo-random generator behind shuffle. Runs in the player thread.
#pragma once

#include <stdint.h>

// Leaves the entry to play in track_index and returns true, or returns false
// when the list has ended. Needs track_count >= 1. Never yields an index
// outside 0..track_count-1, whatever start index a caller left.
bool select_next_track();

// Starts a new cycle: track_index 0, empty shuffle history.
void reset_shuffle();

// The next number of the generator, 0..2147483647.
int32_t random_next();

void random_seed(uint32_t seed);
