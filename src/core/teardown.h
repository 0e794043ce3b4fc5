// The teardown: the roads that end the module (the player thread's, the
// exit watch's, a system stop) claim it one at a time, wait until no other
// thread is inside the module's code, give back what the module holds and
// unload it.
#pragma once

#include <stdint.h>

#include "core/player_state.h"

// Closes the player's track file (if one is open), releases the audio
// channel (if one was reserved) and finishes the decoder records. Runs
// directly before the module unloads itself.
void release_resources();

// Claims the teardown for one road. One road runs at a time: while a road
// holds it every other caller gets false. No console call stands between
// the test and the store, so no other thread can run in between.
bool take_teardown(TeardownRoad road);

// Waits, one audio block at a time and two seconds at most, until no
// thread is inside the module's code but the caller (no exported call under
// way, in any thread) and no open of the player thread is on its way to the
// record; a paused player inside an open is resumed so that its descriptor
// arrives. `settle`: quiet only when seen so after at least one block's
// wait, which lets a caller that has just left finish its return (the
// last wait before an unload). False when the time ran out, or when a delay
// failed while something was inside (the thread cannot wait without
// spinning); true when a delay failed with nothing seen inside.
bool wait_until_quiet(bool settle);

// The end of a teardown road, once the road has ended the module's other
// thread where it must: releases what the module holds, waits until it is
// quiet, and stops and unloads the module from the calling thread, whose
// module_stop then knows the road's thread is the caller. Returns only if
// the module stays: it could not be sure that no thread would run its code
// (it released the channel and the decoder, which only the ended player
// used, and left the rest as it was) or the unload failed. Either way the
// teardown is given back: the player thread's road ends its thread, and the
// exit watch can still unload; the exit watch's road tries again at its
// next poll.
void unload_self();

// Counts an open of the player thread from before the call until its
// descriptor is stored in the record:
//   { const OpenInFlight open; g_player.file_handle = sceIoOpen(...); }
// A teardown that ends the player lets a counted open finish first: a
// descriptor the thread never stored would stay open for ever.
class OpenInFlight {
 public:
  OpenInFlight() { ++g_player.player_opens; }
  ~OpenInFlight() { --g_player.player_opens; }
  OpenInFlight(const OpenInFlight&) = delete;
  OpenInFlight& operator=(const OpenInFlight&) = delete;
};
