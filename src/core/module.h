// The module frame: identity, entry and stop.
#pragma once

#include <stdint.h>

#include "core/player_state.h"
#include "panel/control_thread.h"
#include "platform/records.h"
#include "playback/player_thread.h"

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
