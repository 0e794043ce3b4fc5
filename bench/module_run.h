// Driving the module on the simulator for the benchmarks: load it, let the
// control thread's automatic start pass, then call the control library from
// a kernel thread, as another module would, and run virtual time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/board.h"

namespace bench {

constexpr char BENCH_FILE[] = "ms0:/bench.mp3";

// Loads the module and runs 8.5 s of virtual time: past module_start and past
// the control thread's start-up (which loads the music folder, empty here,
// and pauses the player). With `keep_samples` off the audio device keeps only
// the timing of each block, as long runs do; the trace keeps no records
// unless `keep_trace`.
void start_module(sim::Board& board, bool keep_samples, bool keep_trace);

// player_play_file(path, once or repeat, from the first byte).
void request_file(sim::Board& board, const std::string& path, bool repeat);
// player_stop().
void request_stop(sim::Board& board);
// player_next(): the track ends at the player's next refill.
void request_next(sim::Board& board);

// Suspends the control thread, so that only the player thread runs: what
// the pipeline's measurement wants (a whole vornax-sim run has both).
void suspend_control_thread(sim::Board& board);

// Runs virtual time until the player thread has gone idle (nothing open,
// nothing playing), at most `limit`. Returns false if it did not.
bool run_until_idle(sim::Board& board, sim::Ticks limit);

// The blocks the player's channel has played so far.
const std::vector<sim::CapturedBlock>& played_blocks(sim::Board& board);

}  // namespace bench
