// The module frame: identity, entry, stop and teardown.
#pragma once

#include <stdint.h>

#include "core/player_state.h"
#include "platform/records.h"

constexpr int32_t MODULE_ATTRIBUTES = 0x1000;  // kernel mode
constexpr uint8_t MODULE_VERSION_MAJOR = 1;
constexpr uint8_t MODULE_VERSION_MINOR = 1;
constexpr int MODULE_NAME_SIZE = 28;

constexpr int32_t THREAD_PRIORITY = 8;
constexpr int32_t THREAD_STACK_SIZE = 0x4000;

// The console's module-info record: what the loader reads to know the module.
struct ModuleInfo {
  uint16_t attributes;
  uint8_t version_minor;
  uint8_t version_major;
  char name[MODULE_NAME_SIZE];  // 27 characters and a NUL
  ConsoleAddress gp;
  ConsoleAddress exports_begin;
  ConsoleAddress exports_end;
  ConsoleAddress imports_begin;
  ConsoleAddress imports_end;
};
static_assert(sizeof(ModuleInfo) == 52, "module-info record");

extern "C" {
extern const ModuleInfo module_info;
int module_start(uint32_t args, void* argp);
int module_stop(uint32_t args, void* argp);
}

// Closes the player's track file (if one is open), releases the audio
// channel (if one was reserved) and finishes the decoder records. Runs
// directly before the module unloads itself.
void release_resources();

// Claims the teardown for one road. One road runs at a time: while a road
// holds it every other caller gets false. No console call stands between
// the test and the store, so no other thread can run in between.
bool take_teardown(TeardownRoad road);

// The end of a teardown road: stops and unloads the module from the calling
// thread, whose module_stop then knows the road's thread is the caller.
// Returns only if the unload failed, and then gives the teardown back: the
// player thread's road ends its thread, and the exit watch can still
// unload; the exit watch's road tries again at its next poll.
void unload_self();

// The two thread entries.
int player_thread_main(uint32_t args, void* argp);
int control_thread_main(uint32_t args, void* argp);
