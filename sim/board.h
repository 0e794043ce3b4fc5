// The simulated console as a board of devices: kernel, memory card, audio,
// display, controller, power, user memory and the module loader, with
// VORNAX as the one loadable module.
//
//   module code (src/)  --calls-->  console services (src/platform/services.h)
//                                        |
//                                        v   implemented on a host by
//   sim/platform (one file a console library)  -->  the board's devices
//
// One board exists at a time; the console services reach it through
// Board::current(). Tests and the command line drive it: they load the
// module through its loader, run virtual time, press buttons on its
// controller, call the control library from threads of their own and read
// the trace.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/audio/audio_device.h"
#include "sim/controller/controller.h"
#include "sim/display/display.h"
#include "sim/io/memory_card.h"
#include "sim/kernel/kernel.h"
#include "sim/loader/loader.h"
#include "sim/power/power.h"
#include "sim/user_memory/user_memory.h"

namespace sim {

class Board {
 public:
  Board();
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  static Board& current();
  static bool exists();

  // The devices.
  Kernel& kernel() { return kernel_; }
  Trace& trace() { return kernel_.trace(); }
  MemoryCard& card() { return card_; }
  AudioDevice& audio() { return audio_; }
  Display& display() { return display_; }
  Controller& controller() { return controller_; }
  const Controller& controller() const { return controller_; }
  Power& power() { return power_; }
  const Power& power() const { return power_; }
  UserMemory& user_memory() { return user_memory_; }
  Loader& loader() { return loader_; }
  const Loader& loader() const { return loader_; }

  // Virtual time.
  Ticks now() const { return kernel_.now(); }
  void run_for(Ticks duration) { kernel_.run_until(kernel_.now() + duration); }
  void run_until(Ticks when) { kernel_.run_until(when); }

  // Faults of the module that the simulator detected.
  const std::vector<std::string>& faults() const { return kernel_.faults(); }

  // The kernel's clock in seconds (the shuffle seed).
  void set_clock_seconds(int64_t seconds) { clock_seconds_ = seconds; }
  int32_t clock_seconds() const;

  // The services' pointer rule: while the calling thread's $k1 marks a user
  // caller, only user memory may be passed (null passes nothing). A string
  // is checked up to its NUL.
  bool caller_may_pass(const void* address, size_t bytes);
  bool caller_may_pass_string(const char* text);

  // A test knob of the module (src/platform/test_knobs.h): frames go to the
  // channel at the decoder's rate, past the rate converter. Off at first.
  void bypass_rate_conversion(bool bypass) { rate_conversion_bypassed_ = bypass; }
  bool rate_conversion_bypassed() const { return rate_conversion_bypassed_; }

  // Threads of other modules, tests and games.
  int32_t spawn(std::string name, int32_t priority, ThreadMode mode, std::function<void()> body);
  // Runs `body` on a new thread of the given mode and priority and runs the
  // console until that thread has ended (other threads run meanwhile, as
  // the scheduler decides). Returns false if it could not finish.
  bool run_in_thread(ThreadMode mode, std::function<void()> body, int32_t priority = 32,
                     Ticks limit = seconds(60));

 private:
  Kernel kernel_;
  MemoryCard card_;
  AudioDevice audio_;
  Display display_;
  Controller controller_;
  Power power_;
  UserMemory user_memory_;
  Loader loader_{kernel_, user_memory_, display_, card_, audio_};
  int64_t clock_seconds_ = 1000000000;
  bool rate_conversion_bypassed_ = false;
};

}  // namespace sim
