// A caller's action started right after a chosen console call of the player
// thread, as when a better-priority thread is woken (by an interrupt, a
// timer, another module) while the player is inside that call: it runs
// before the player gets the CPU back, or, at an equal or worse priority,
// as soon as the player blocks. Also checks the state rules at every call
// the player makes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "player_invariants.h"
#include "sim/board.h"

namespace test {

class PlayerCallInjection {
 public:
  explicit PlayerCallInjection(sim::Board& board) : board_(board) {
    board_.trace().set_listener([this](const sim::TraceRecord& r) { on_record(r); });
  }
  PlayerCallInjection(const PlayerCallInjection&) = delete;
  PlayerCallInjection& operator=(const PlayerCallInjection&) = delete;

  // From now on, counts the player's calls that `pick` selects and, at the
  // nth, starts `action` on a new caller thread of that priority and mode.
  void inject(int nth, std::function<bool(const sim::TraceRecord&)> pick, std::function<void()> action,
              int32_t priority = 6, sim::ThreadMode mode = sim::ThreadMode::KERNEL) {
    nth_ = nth;
    seen_ = 0;
    pick_ = std::move(pick);
    action_ = std::move(action);
    priority_ = priority;
    mode_ = mode;
    injected_at_.clear();
  }
  // No more counting: later calls neither count nor inject.
  void stop_counting() { pick_ = nullptr; }

  bool injected() const { return !injected_at_.empty(); }
  // The call after which the action started, and when, for messages.
  const std::string& injected_at() const { return injected_at_; }
  int64_t injected_us() const { return injected_us_; }
  // Calls that `pick` selected since the last inject().
  int seen() const { return seen_; }
  // The first state rule broken at any of the player's calls, with the call.
  const std::string& first_broken() const { return first_broken_; }

  static constexpr const char* PLAYER = "VORNAX_Thread";

  static std::function<bool(const sim::TraceRecord&)> named(const char* call) {
    return [call](const sim::TraceRecord& r) { return r.name == call; };
  }
  static bool any_call(const sim::TraceRecord&) { return true; }

 private:
  void on_record(const sim::TraceRecord& r) {
    if (r.kind != sim::TraceRecord::CALL || r.thread != PLAYER) return;
    if (first_broken_.empty()) {
      std::string broken = broken_invariant(g_player);
      if (!broken.empty()) first_broken_ = r.name + ": " + broken;
    }
    if (!pick_ || !pick_(r) || ++seen_ != nth_) return;
    injected_at_ = r.name + " at " + std::to_string(r.t_us) + " us";
    injected_us_ = r.t_us;
    // Due now: the kernel starts the caller before it picks the next thread.
    board_.kernel().at(board_.now(), [this] {
      board_.kernel().spawn("injected caller", priority_, mode_, action_);
    });
  }

  sim::Board& board_;
  int nth_ = 0;
  int seen_ = 0;
  std::function<bool(const sim::TraceRecord&)> pick_;
  std::function<void()> action_;
  int32_t priority_ = 6;
  sim::ThreadMode mode_ = sim::ThreadMode::KERNEL;
  std::string injected_at_;
  int64_t injected_us_ = 0;
  std::string first_broken_;
};

}  // namespace test
