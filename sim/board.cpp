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
  kernel_.run_while([&] { return !*done; }, deadline);
  return *done;
}

}  // namespace sim
