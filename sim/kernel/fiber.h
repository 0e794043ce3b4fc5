// A fiber: a stack of its own and a saved processor context. The simulated
// console has one CPU, so exactly one fiber runs at a time and it leaves
// the CPU only by trapping into the kernel (a console call) or by ending.
// Fibers rather than host threads keep the simulator single-threaded and
// deterministic, and let a thread be ended wherever it stands without any
// cooperation from the code it was running.
//
// The stack is guarded below by an inaccessible region, so an overrun stops
// the process with a message naming the thread instead of corrupting memory;
// it is pre-filled with a pattern so that the deepest use can be measured.
#pragma once

#include <ucontext.h>

#include <cstddef>
#include <string>

namespace sim {

class Fiber {
 public:
  using Body = void (*)(void* arg);

  // `stack_size` usable bytes; sanitizer builds enlarge it (their frames are
  // several times larger), which stack_size() reports.
  Fiber(std::string name, size_t stack_size, Body body, void* arg);
  ~Fiber();
  Fiber(const Fiber&) = delete;
  Fiber& operator=(const Fiber&) = delete;

  // From the kernel: run the fiber until it traps or finishes.
  void enter();
  // From inside the fiber: give the CPU back to the kernel.
  void trap();
  // From inside the fiber, when its body is done: never returns.
  [[noreturn]] void finish();

  bool finished() const { return finished_; }
  size_t stack_size() const { return stack_size_; }
  size_t requested_stack_size() const { return requested_size_; }
  // Deepest stack use seen so far, in bytes.
  size_t peak_stack_use() const;
  const std::string& name() const { return name_; }

 private:
  static void trampoline();

  std::string name_;
  size_t requested_size_;
  size_t stack_size_;
  size_t guard_size_;
  unsigned char* mapping_ = nullptr;  // guard region, then the stack
  unsigned char* stack_ = nullptr;    // lowest usable byte
  Body body_;
  void* arg_;
  ucontext_t context_{};
  bool started_ = false;
  bool finished_ = false;
  void* fake_stack_ = nullptr;  // AddressSanitizer's bookkeeping while switched out
  unsigned valgrind_stack_id_ = 0;
};

}  // namespace sim
