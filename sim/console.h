// The simulated console: kernel, memory card, audio, display, controller,
// power and the module loader, with VORNAX as the one loadable module.
//
//   module code (src/)  --calls-->  console services (src/platform/console.h)
//                                        |
//                                        v   implemented on a host by
//   sim/bindings  -->  Console  -->  Kernel | MemoryCard | AudioDevice | Display
//
// One Console exists at a time; the console services reach it through
// Console::current(). Tests and the command line drive it: they load the
// module, run virtual time, press buttons, call the control library from
// threads of their own and read the trace.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/audio/audio_device.h"
#include "sim/display/display.h"
#include "sim/io/memory_card.h"
#include "sim/kernel/kernel.h"

namespace sim {

struct ClockChange {
  Ticks when;
  int32_t cpu_mhz;  // 0 when only the bus changed
  int32_t bus_mhz;  // 0 when only the CPU changed
};

class Console {
 public:
  Console();
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  static Console& current();
  static bool exists();

  Kernel& kernel() { return kernel_; }
  Trace& trace() { return kernel_.trace(); }
  MemoryCard& card() { return card_; }
  AudioDevice& audio() { return audio_; }
  Display& display() { return display_; }

  // Virtual time.
  Ticks now() const { return kernel_.now(); }
  void run_for(Ticks duration) { kernel_.run_until(kernel_.now() + duration); }
  void run_until(Ticks when) { kernel_.run_until(when); }

  // The module. load_module puts back the module's load-time data, as a
  // fresh load from the card would, and runs module_start in a loader thread.
  void load_module(uint32_t args = 0, const void* argp = nullptr);
  bool module_loaded() const { return module_loaded_; }
  bool module_unloaded() const { return module_unloaded_; }
  Ticks unload_time() const { return unload_time_; }
  // The system stops and unloads the module from outside (module_stop runs
  // in a system thread).
  void stop_module();
  // The next sceKernelSelfStopUnloadModule fails and returns.
  void fail_next_unload() { fail_next_unload_ = true; }
  bool module_code_running() const;  // a module thread exists

  // The system leaves the game: its program-loading thread appears.
  void start_exit_thread();

  // Faults of the module that the simulator detected.
  const std::vector<std::string>& faults() const { return kernel_.faults(); }

  // Controller.
  void set_buttons(uint32_t buttons) { buttons_ = buttons; }
  uint32_t buttons() const { return buttons_; }

  // Power.
  int32_t cpu_mhz() const { return cpu_mhz_; }
  int32_t bus_mhz() const { return bus_mhz_; }
  const std::vector<ClockChange>& clock_changes() const { return clock_changes_; }

  // The kernel's clock in seconds (the shuffle seed).
  void set_clock_seconds(int64_t seconds) { clock_seconds_ = seconds; }
  int32_t clock_seconds() const;

  // Threads of other modules, tests and games.
  int32_t spawn(std::string name, int32_t priority, ThreadMode mode, std::function<void()> body);
  // Runs `body` on a new thread of the given mode and priority and runs the
  // console until that thread has ended (other threads run meanwhile, as
  // the scheduler decides). Returns false if it could not finish.
  bool run_in_thread(ThreadMode mode, std::function<void()> body, int32_t priority = 32,
                     Ticks limit = seconds(60));

  // User memory: where user-mode threads keep what they pass to the kernel.
  void* user_alloc(size_t bytes);
  char* user_string(std::string_view text);
  bool in_user_memory(const void* address, size_t bytes) const;
  void reset_user_memory() { user_used_ = 0; }
  // A caller that is done with what it allocated gives it back: everything
  // allocated after the mark is free again. Only for memory nothing refers
  // to any more (the module copies what it keeps into its own record).
  size_t user_memory_mark() const { return user_used_; }
  void release_user_memory(size_t mark) { user_used_ = mark < user_used_ ? mark : user_used_; }

  // Used by the console services.
  int32_t power_cpu(int32_t mhz);
  int32_t power_bus(int32_t mhz);
  // sceKernelSelfStopUnloadModule, in the calling thread: the check (in the
  // kernel's context), then module_stop, then finish_self_unload, which ends
  // the caller.
  int32_t check_unload();
  [[noreturn]] void finish_self_unload();
  // Describes an address for the trace without host-dependent numbers.
  std::string describe_address(const void* address) const;

 private:
  void unload_module_now(const Thread* caller);

  Kernel kernel_;
  MemoryCard card_;
  AudioDevice audio_;
  Display display_;
  uint32_t buttons_ = 0;
  int32_t cpu_mhz_ = 222;
  int32_t bus_mhz_ = 111;
  std::vector<ClockChange> clock_changes_;
  int64_t clock_seconds_ = 1000000000;
  bool module_loaded_ = false;
  bool module_unloaded_ = false;
  bool fail_next_unload_ = false;
  Ticks unload_time_ = 0;
  std::unique_ptr<unsigned char[]> user_memory_;
  size_t user_used_ = 0;
};

// The module's data segment, for the loader and for checks that nothing is
// written outside it.
struct ModuleData {
  unsigned char* begin;
  unsigned char* end;
};
ModuleData module_data();

}  // namespace sim
