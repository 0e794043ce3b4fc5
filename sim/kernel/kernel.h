// The simulated kernel: one CPU, fiber threads, virtual time.
//
// It behaves like the console, not like the host:
//  * one thread runs at a time; the ready thread with the best (lowest)
//    priority number runs, and among equals the one that became ready first;
//  * a running thread keeps the CPU until it blocks in a console call or
//    readies a thread of better priority;
//  * every console call traps into the kernel, which runs the service on its
//    own stack (so the caller's stack holds only the caller's frames) and then
//    decides which thread goes on;
//  * time moves only on the virtual clock: when no thread can run, the clock
//    jumps to the next timer (the end of a delay, the end of an audio block,
//    a scripted event). Running code takes no virtual time.
// Everything is deterministic: the same inputs give the same trace.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include "platform/services.h"
#include "sim/kernel/clock.h"
#include "sim/kernel/fiber.h"
#include "sim/kernel/trace.h"

namespace sim {

enum class ThreadMode { KERNEL, USER };
enum class ThreadState { DORMANT, READY, WAITING, DEAD };
enum class WaitKind { NONE, SLEEP, DELAY, AUDIO, FOREVER, CARD };
// Services whose failure can be injected (see Kernel::fail_service).
enum class FailingService { SLEEP, WAKEUP, DELAY, SUSPEND };

constexpr uint32_t THREAD_ATTR_USER = 0x80000000;
constexpr uint32_t K1_USER_CALL = 0x100000;  // $k1 of a call that came from user mode
constexpr size_t HOST_THREAD_STACK = 256 * 1024;

struct Thread {
  int32_t id = 0;
  std::string name;
  int32_t initial_priority = 0;
  int32_t priority = 0;
  uint32_t attributes = 0;
  int32_t stack_size = 0;
  ThreadMode mode = ThreadMode::KERNEL;
  // The mode the services check pointers against, as the console's $k1
  // holds it: K1_USER_CALL for a user-mode thread (whose every call into the
  // kernel is a system call), 0 for a kernel-mode one. A function exported
  // through system calls may set it to 0 for its body and put it back.
  uint32_t k1 = 0;
  bool module_owned = false;  // created by the loaded module's code
  // Calls into the module's exported functions under way in this thread:
  // while it is above 0 the thread runs (or will return into) the module's
  // code, which must not unload under it.
  int32_t module_calls = 0;

  ThreadState state = ThreadState::DORMANT;
  bool suspended = false;
  WaitKind wait = WaitKind::NONE;
  uint64_t wait_generation = 0;  // invalidates timers of an ended wait
  int32_t wakeup_count = 0;
  uint64_t ready_order = 0;      // first come, first served among equal priorities
  int32_t exit_status = 0;

  ThreadEntry entry = nullptr;             // console entry, or
  std::function<void()> host_body;         // code of a host-side caller
  uint32_t args = 0;
  std::vector<unsigned char> arg_block;    // copy of the start arguments
  std::unique_ptr<Fiber> fiber;

  // Undoes the call this thread waits in, should the thread end before the
  // call returns (a file opened for a thread that never gets the descriptor).
  std::function<void()> undo_if_ended;

  // The console call waiting to be run by the kernel.
  void (*call)(void*) = nullptr;
  void* call_object = nullptr;
};

class Kernel {
 public:
  Kernel();
  ~Kernel();
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  Ticks now() const { return now_; }
  Trace& trace() { return trace_; }

  // Threads. Ids are positive; failures are negative console errors.
  int32_t create_thread(std::string name, ThreadEntry entry, int32_t priority, int32_t stack_size,
                        uint32_t attributes, bool module_owned);
  int32_t start_thread(int32_t id, uint32_t args, const void* argp);
  // Test knob: the nth thread creation from now on (1 = the next one) fails
  // with ERROR_NO_MEMORY, as when the console has no room for the stack;
  // 0 clears it. Host threads (spawn) are not counted.
  void fail_thread_creation(int nth) { creations_until_failure_ = nth; }
  // Test knob: the next `times` calls of the service fail at once with
  // ERROR_NO_SUCH_SERVICE and do nothing, as on a console emulator that
  // lacks it; FAIL_ALWAYS makes every call fail from now on; 0 clears it.
  static constexpr int FAIL_ALWAYS = -1;
  void fail_service(FailingService service, int times) {
    failing_[static_cast<size_t>(service)] = times;
  }
  // A thread that runs host code (another module, a test, a game); created and started.
  int32_t spawn(std::string name, int32_t priority, ThreadMode mode, std::function<void()> body,
                size_t stack_size = HOST_THREAD_STACK);

  Thread* find(int32_t id);
  Thread* current() { return current_; }  // the thread whose call is being served, or running
  std::vector<Thread*> live_threads();    // not deleted, in creation order
  int32_t thread_count() const;

  // Services on the calling thread; run in the kernel's context.
  int32_t sleep_current();
  int32_t delay_current(uint32_t microseconds);
  void block_current_until(Ticks when, WaitKind kind);
  void block_current_forever();
  void exit_current(int32_t status);
  // Services on other threads.
  int32_t wakeup(int32_t id);
  int32_t cancel_wakeup(int32_t id);
  int32_t suspend(int32_t id);
  int32_t resume(int32_t id);
  int32_t terminate(int32_t id);
  int32_t refer_status(int32_t id, ThreadStatus* status);

  // A function run in the kernel's context at virtual time `when` (events at
  // the same time run in the order they were scheduled).
  void at(Ticks when, std::function<void()> fn);

  // Run until virtual time `limit`, until halt(), or until nothing can ever
  // run again (no ready thread and no timer). Returns with now() == limit
  // when the limit was reached.
  void run_until(Ticks limit);
  // Run until `done` is true after a dispatch or event, or until `limit`.
  void run_while(const std::function<bool()>& keep_going, Ticks limit);
  void halt() { halted_ = true; }
  bool halted() const { return halted_; }
  void resume_running() { halted_ = false; }

  // A console call from the thread that runs now. From the host's own
  // context (a test calling module code directly) it runs in place.
  template <class Service>
  int64_t syscall(Service&& service);

  // Faults of the module the kernel noticed; a fault also halts the run.
  void fault(const std::string& message);
  const std::vector<std::string>& faults() const { return faults_; }

  // Deepest stack use of each thread that has run, by thread name.
  const std::map<std::string, size_t>& peak_stack_use();

  // Pace virtual time to the wall clock.
  void set_realtime(bool on);
  // Called whenever the clock moves (the command line's progress and live audio).
  void set_clock_listener(std::function<void(Ticks)> listener) { clock_listener_ = std::move(listener); }

 private:
  struct Event {
    Ticks when;
    uint64_t order;
    std::function<void()> fn;
    bool operator>(const Event& other) const {
      return when != other.when ? when > other.when : order > other.order;
    }
  };

  Thread* pick_next();
  void dispatch(Thread* t);
  void make_ready(Thread* t);
  void end_wait(Thread* t);
  void advance_clock(Ticks to);
  void reap(Thread* t);
  static void thread_body(void* arg);

  Ticks now_ = 0;
  std::map<int32_t, std::unique_ptr<Thread>> threads_;
  std::vector<std::unique_ptr<Thread>> graveyard_;  // ended threads, freed after their last call
  int32_t next_id_ = 0x101;
  int creations_until_failure_ = 0;
  std::array<int, 4> failing_ = {};  // by FailingService: calls left to fail, or FAIL_ALWAYS
  bool injected_failure(FailingService service);
  uint64_t next_ready_order_ = 1;
  uint64_t next_event_order_ = 1;
  std::priority_queue<Event, std::vector<Event>, std::greater<Event>> events_;
  Thread* current_ = nullptr;
  Thread* last_dispatched_ = nullptr;
  bool halted_ = false;
  uint64_t dispatches_without_time_ = 0;
  std::vector<std::string> faults_;
  std::map<std::string, size_t> peak_stack_;
  Trace trace_;
  bool realtime_ = false;
  int64_t wall_start_ns_ = 0;
  Ticks virtual_start_ = 0;
  std::function<void(Ticks)> clock_listener_;
};

template <class Service>
int64_t Kernel::syscall(Service&& service) {
  int64_t result = 0;
  auto run = [&] { result = static_cast<int64_t>(service()); };
  if (current_ == nullptr || current_->fiber == nullptr) {
    run();
    return result;
  }
  using Run = decltype(run);
  Thread* self = current_;
  self->call = [](void* object) { (*static_cast<Run*>(object))(); };
  self->call_object = &run;
  self->fiber->trap();
  return result;
}

}  // namespace sim
