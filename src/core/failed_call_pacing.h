// The pacing after a failed console call, which every module thread that
// loops on a blocking call shares: the player's audio output and sleep, the
// control thread's poll delay and a teardown waiting for library calls.
#pragma once

#include <stdint.h>

#include "core/player_state.h"

// One audio block: 1024 frames at 44100 frames a second, in microseconds.
constexpr uint32_t BLOCK_DURATION_US = PCM_BLOCK_FRAMES * 1000000u / 44100u;

// After a blocking call failed where it should have blocked (a sleep, a
// delay, an audio output: a console emulator may lack the service and fail
// at once), waits one audio block's time (about 23 ms) so that no module loop
// goes round without blocking. False when that delay failed too: the thread
// must then end through its teardown road rather than spin.
bool wait_after_failed_call();
