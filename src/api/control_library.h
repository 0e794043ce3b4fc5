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

// The status, resume and mode codes and the refusal are the client
// header's VORNAX_* constants, under that one name inside the module too.
