// The control library "vornax": twelve functions other modules (and the
// control thread) call to drive the player. Each runs in its caller's
// thread, stores its request into g_player and then wakes, suspends or
// resumes the player thread; it never waits for the player to act.
//
// The prototypes are the client header's (vornax.h). The library is
// exported through system calls, so a user-mode module can call it: for
// such a caller every pointer the library reads or writes is checked first
// (see control_library.cpp), and a refused call changes nothing.
#pragma once

#include <stdint.h>

#include "vornax.h"

// Status codes: what player_get_status reports.
constexpr int32_t STATUS_IDLE = VORNAX_STATUS_IDLE;        // no open track
constexpr int32_t STATUS_PLAYING = VORNAX_STATUS_PLAYING;  // a track is open, not paused
constexpr int32_t STATUS_PAUSED = VORNAX_STATUS_PAUSED;    // a track is open, paused

// Resume codes: what player_get_resume_info reports.
constexpr int32_t RESUME_NONE = VORNAX_RESUME_NONE;
constexpr int32_t RESUME_FOLDER = VORNAX_RESUME_FOLDER;
constexpr int32_t RESUME_FILE = VORNAX_RESUME_FILE;

// Play modes; any other value keeps `repeat` as it is.
constexpr int32_t MODE_ONCE = VORNAX_MODE_ONCE;
constexpr int32_t MODE_REPEAT = VORNAX_MODE_REPEAT;

// A path too long, or memory a user-mode caller may not pass.
constexpr int32_t ERROR_REFUSED = VORNAX_ERROR_REFUSED;
