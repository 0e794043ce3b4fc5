// The module loader: VORNAX is the one loadable module. It puts back the
// module's load-time data image, starts the module in a loader thread,
// stops it from outside, serves its self-unload, and names addresses for
// the trace without host-dependent numbers.
#pragma once

#include <cstdint>
#include <string>

#include "sim/audio/audio_device.h"
#include "sim/display/display.h"
#include "sim/io/memory_card.h"
#include "sim/kernel/kernel.h"
#include "sim/user_memory/user_memory.h"

namespace sim {

// The module's data segment, for the loader and for checks that nothing is
// written outside it.
struct ModuleData {
  unsigned char* begin;
  unsigned char* end;
};
ModuleData module_data();

class Loader {
 public:
  Loader(Kernel& kernel, const UserMemory& user_memory, const Display& display,
         const MemoryCard& card, const AudioDevice& audio)
      : kernel_(kernel), user_memory_(user_memory), display_(display), card_(card), audio_(audio) {}

  // Puts back the module's load-time data, as a fresh load from the card
  // would, and runs module_start in a loader thread.
  void load(uint32_t args = 0, const void* argp = nullptr);
  bool loaded() const { return loaded_; }
  bool unloaded() const { return unloaded_; }
  Ticks unload_time() const { return unload_time_; }
  // The system stops and unloads the module from outside (module_stop runs
  // in a system thread). A module_stop that returns non-zero refuses: the
  // module stays loaded.
  void stop();
  // The next sceKernelSelfStopUnloadModule fails and returns.
  void fail_next_unload() { fail_next_unload_ = true; }
  bool module_code_running() const;  // a module thread exists

  // A thread enters the module's code through an exported function, and
  // returns from it. Entering once the module is gone is a fault, as is a
  // thread still inside when it unloads: on the console either runs freed
  // memory.
  void enter_module(Thread& thread);
  void leave_module(Thread& thread);

  // The system leaves the game: its program-loading thread appears.
  void start_exit_thread();

  // sceKernelSelfStopUnloadModule, in the calling thread: the check (in the
  // kernel's context), then module_stop, then finish_self_unload, which ends
  // the caller.
  int32_t check_unload();
  [[noreturn]] void finish_self_unload();

  // Describes an address for the trace without host-dependent numbers:
  // "module+0x144", "user+0x20", "framebuffer+0x0", "null" or "other".
  std::string describe_address(const void* address) const;

 private:
  void unload_now(const Thread* caller);

  Kernel& kernel_;
  const UserMemory& user_memory_;
  const Display& display_;
  const MemoryCard& card_;     // what the module left open is a fault at the unload
  const AudioDevice& audio_;
  bool loaded_ = false;
  bool unloaded_ = false;
  bool fail_next_unload_ = false;
  Ticks unload_time_ = 0;
};

}  // namespace sim
