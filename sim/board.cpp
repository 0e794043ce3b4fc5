/*
 * Keeps the one live board in a file-level pointer that the constructor claims and the destructor
 * clears, so services reach it through current(). It also runs caller bodies on simulated threads
 * and applies the user-memory pointer rule.
 */
#include "sim/board.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace sim {
namespace {

Board* g_current = nullptr;

}  // namespace

Board::Board() {
  if (g_current != nullptr) {
    std::fprintf(stderr, "vornax-sim: only one console may exist at a time\n");
    std::abort();
  }
  g_current = this;
}

Board::~Board() { g_current = nullptr; }

Board& Board::current() {
  if (g_current == nullptr) {
    std::fprintf(stderr, "vornax-sim: a console service was called with no console\n");
    std::abort();
  }
  return *g_current;
}

bool Board::exists() { return g_current != nullptr; }

int32_t Board::clock_seconds() const {
  // The result is the stored base plus the whole seconds of virtual time. For example, a base of
  // 1000000000 with 2.5 s of ticks gives 1000000002.
  return static_cast<int32_t>(clock_seconds_ + kernel_.now() / TICKS_PER_SECOND);
}

int32_t Board::spawn(std::string name, int32_t priority, ThreadMode mode,
                     std::function<void()> body) {
  return kernel_.spawn(std::move(name), priority, mode, std::move(body));
}

bool Board::run_in_thread(ThreadMode mode, std::function<void()> body, int32_t priority,
                          Ticks limit) {
  // Shared with the thread, which may outlive this call when it cannot finish in time.
  auto done = std::make_shared<bool>(false);
  kernel_.spawn(mode == ThreadMode::USER ? "user caller" : "kernel caller", priority, mode,
                [done, body = std::move(body)] {
                  body();
                  *done = true;
                });
  const Ticks deadline = kernel_.now() + limit;
  // The run stops when the flag is set or at the deadline, whichever comes first. A false result
  // leaves the thread alive, still sharing the flag.
  kernel_.run_while([&] { return !*done; }, deadline);
  return *done;
}

namespace {

bool called_from_user_mode(Kernel& kernel) {
  const Thread* t = kernel.current();
  return t != nullptr && (t->k1 & K1_USER_CALL) != 0;
}

}  // namespace

bool Board::caller_may_pass(const void* address, size_t bytes) {
  // Null passes because it carries no bytes, and kernel-mode callers are not restricted.
  if (address == nullptr || !called_from_user_mode(kernel_)) return true;
  return user_memory_.holds(address, bytes);
}

bool Board::caller_may_pass_string(const char* text) {
  if (text == nullptr || !called_from_user_mode(kernel_)) return true;
  // In user memory byte by byte, up to the NUL.
  for (size_t i = 0; user_memory_.holds(text + i, 1); ++i) {
    if (text[i] == '\0') return true;
  }
  return false;
}

}  // namespace sim
