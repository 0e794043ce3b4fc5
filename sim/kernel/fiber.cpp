#include "sim/kernel/fiber.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// GCC announces AddressSanitizer with __SANITIZE_ADDRESS__, clang (the fuzz
// build) through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define SIM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SIM_ASAN 1
#endif
#endif
#ifndef SIM_ASAN
#define SIM_ASAN 0
#endif
#if SIM_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define SIM_VALGRIND 1
#else
#define SIM_VALGRIND 0
#endif

namespace sim {
namespace {

constexpr unsigned char STACK_FILL = 0xCD;
constexpr size_t GUARD_BYTES = 64 * 1024;  // wide enough that a large frame cannot jump over it
// Sanitizer instrumentation makes frames several times larger than the
// console's compiler would.
constexpr size_t SANITIZER_STACK_SCALE = SIM_ASAN ? 8 : 1;

ucontext_t g_kernel_context;     // where the kernel runs between fibers
Fiber* g_entering = nullptr;     // the fiber whose trampoline is about to run
[[maybe_unused]] const void* g_kernel_stack_bottom = nullptr;  // for AddressSanitizer's stack switches
[[maybe_unused]] size_t g_kernel_stack_size = 0;

// Guard regions of the live fibers, for the overrun message.
struct GuardRegion {
  const unsigned char* begin;
  const unsigned char* end;
  const Fiber* fiber;
};
std::vector<GuardRegion> g_guards;

void write_all(const char* text) {
  size_t n = std::strlen(text);
  while (n > 0) {
    const ssize_t w = ::write(2, text, n);
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

void on_segv(int, siginfo_t* info, void*) {
  const auto* address = static_cast<const unsigned char*>(info->si_addr);
  for (const GuardRegion& g : g_guards) {
    if (address >= g.begin && address < g.end) {
      write_all("vornax-sim: fault: stack overrun in thread \"");
      write_all(g.fiber->name().c_str());
      write_all("\"\n");
      _exit(1);
    }
  }
  write_all("vornax-sim: fault: segmentation fault\n");
  signal(SIGSEGV, SIG_DFL);
  raise(SIGSEGV);
}

void install_overrun_handler() {
  static bool installed = false;
  if (installed || SIM_ASAN) return;  // AddressSanitizer reports overruns itself
  installed = true;
  static std::vector<unsigned char> alternate(64 * 1024);
  stack_t ss{};
  ss.ss_sp = alternate.data();
  ss.ss_size = alternate.size();
  sigaltstack(&ss, nullptr);
  struct sigaction sa{};
  sa.sa_sigaction = on_segv;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigaction(SIGSEGV, &sa, nullptr);
}

size_t round_to_pages(size_t n) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return (n + page - 1) / page * page;
}

}  // namespace

Fiber::Fiber(std::string name, size_t stack_size, Body body, void* arg)
    : name_(std::move(name)),
      requested_size_(stack_size),
      stack_size_(round_to_pages(stack_size * SANITIZER_STACK_SCALE)),
      guard_size_(GUARD_BYTES),
      body_(body),
      arg_(arg) {
  install_overrun_handler();
  void* m = mmap(nullptr, guard_size_ + stack_size_, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) {
    std::perror("vornax-sim: fiber stack");
    std::abort();
  }
  mapping_ = static_cast<unsigned char*>(m);
  mprotect(mapping_, guard_size_, PROT_NONE);
  stack_ = mapping_ + guard_size_;
  std::memset(stack_, STACK_FILL, stack_size_);
  g_guards.push_back({mapping_, stack_, this});
#if SIM_VALGRIND
  valgrind_stack_id_ = VALGRIND_STACK_REGISTER(stack_, stack_ + stack_size_);
#endif
  getcontext(&context_);
  context_.uc_stack.ss_sp = stack_;
  context_.uc_stack.ss_size = stack_size_;
  context_.uc_link = nullptr;
  makecontext(&context_, trampoline, 0);
}

Fiber::~Fiber() {
  for (size_t i = 0; i < g_guards.size(); ++i) {
    if (g_guards[i].fiber == this) {
      g_guards.erase(g_guards.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
#if SIM_VALGRIND
  VALGRIND_STACK_DEREGISTER(valgrind_stack_id_);
#endif
#if SIM_ASAN
  // A thread ended inside a call leaves its frames' redzones poisoned; the
  // next stack mapped at this address must not inherit them.
  ASAN_UNPOISON_MEMORY_REGION(stack_, stack_size_);
#endif
  munmap(mapping_, guard_size_ + stack_size_);
}

void Fiber::enter() {
  if (!started_) {
    started_ = true;
    g_entering = this;
  }
#if SIM_ASAN
  void* kernel_fake_stack = nullptr;
  __sanitizer_start_switch_fiber(&kernel_fake_stack, stack_, stack_size_);
#endif
  swapcontext(&g_kernel_context, &context_);
#if SIM_ASAN
  __sanitizer_finish_switch_fiber(kernel_fake_stack, nullptr, nullptr);
#endif
}

void Fiber::trap() {
#if SIM_ASAN
  __sanitizer_start_switch_fiber(&fake_stack_, g_kernel_stack_bottom, g_kernel_stack_size);
#endif
  swapcontext(&context_, &g_kernel_context);
#if SIM_ASAN
  __sanitizer_finish_switch_fiber(fake_stack_, &g_kernel_stack_bottom, &g_kernel_stack_size);
#endif
}

void Fiber::finish() {
  finished_ = true;
#if SIM_ASAN
  __sanitizer_start_switch_fiber(nullptr, g_kernel_stack_bottom, g_kernel_stack_size);
#endif
  setcontext(&g_kernel_context);
  std::abort();  // setcontext returns only on failure
}

void Fiber::trampoline() {
  Fiber* self = g_entering;
  g_entering = nullptr;
#if SIM_ASAN
  __sanitizer_finish_switch_fiber(nullptr, &g_kernel_stack_bottom, &g_kernel_stack_size);
#endif
  self->body_(self->arg_);
  self->finish();
}

// The scan reads below the fiber's stack pointer, which the memory checkers
// rightly count as dead: AddressSanitizer may find a live frame's redzone
// there, and valgrind reports any access below a registered stack's pointer.
__attribute__((no_sanitize_address)) size_t Fiber::peak_stack_use() const {
#if SIM_VALGRIND
  VALGRIND_DISABLE_ERROR_REPORTING;
#endif
  size_t untouched = 0;
  while (untouched < stack_size_ && stack_[untouched] == STACK_FILL) ++untouched;
#if SIM_VALGRIND
  VALGRIND_ENABLE_ERROR_REPORTING;
#endif
  return stack_size_ - untouched;
}

}  // namespace sim
