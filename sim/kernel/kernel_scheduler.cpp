// The kernel's scheduler: the timed events, the choice of the next thread,
// the dispatch, the virtual clock (paced to the wall clock when real time
// is asked for) and the fault that halts a run.
#include "sim/kernel/kernel.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace sim {
namespace {

// A run in which threads keep the CPU this many times without the clock
// moving is a thread that never blocks: on the console it would starve
// everything else.
constexpr uint64_t DISPATCHES_WITHOUT_TIME_LIMIT = 5'000'000;

int64_t wall_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void Kernel::at(Ticks when, std::function<void()> fn) {
  events_.push(Event{std::max(when, now_), next_event_order_++, std::move(fn)});
}

Thread* Kernel::pick_next() {
  Thread* best = nullptr;
  for (auto& [id, t] : threads_) {
    if (t->state != ThreadState::READY || t->suspended) continue;
    if (best == nullptr || t->priority < best->priority ||
        (t->priority == best->priority && t->ready_order < best->ready_order)) {
      best = t.get();
    }
  }
  return best;
}

void Kernel::dispatch(Thread* t) {
  if (trace_.thread_switches() && t != last_dispatched_) {
    TraceRecord r;
    r.kind = TraceRecord::SWITCH;
    r.t_us = to_microseconds(now_);
    r.thread = t->name;
    trace_.add(std::move(r));
  }
  last_dispatched_ = t;
  current_ = t;
  t->fiber->enter();
  if (t->fiber->finished()) {
    exit_current(t->exit_status);
  } else if (t->call != nullptr) {
    auto call = t->call;
    t->call = nullptr;
    call(t->call_object);
  }
  if (++dispatches_without_time_ > DISPATCHES_WITHOUT_TIME_LIMIT) {
    fault("thread \"" + t->name + "\" runs without ever blocking; virtual time cannot advance");
  }
  current_ = nullptr;
  graveyard_.clear();
}

void Kernel::advance_clock(Ticks to) {
  if (to <= now_) return;
  if (realtime_) {
    const int64_t due_ns = wall_start_ns_ + (to - virtual_start_) * 1000 / 441;
    const int64_t wait = due_ns - wall_ns();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
  }
  now_ = to;
  dispatches_without_time_ = 0;
  if (clock_listener_) clock_listener_(now_);
}

void Kernel::run_until(Ticks limit) {
  run_while([] { return true; }, limit);
}

void Kernel::run_while(const std::function<bool()>& keep_going, Ticks limit) {
  while (!halted_ && keep_going()) {
    // Every timer due now fires before anyone runs, so that threads whose
    // waits end at the same instant compete by priority, not by the order
    // their timers were set.
    if (!events_.empty() && events_.top().when <= now_) {
      Event e = events_.top();
      events_.pop();
      e.fn();
      continue;
    }
    if (Thread* t = pick_next()) {
      dispatch(t);
      continue;
    }
    if (events_.empty() || events_.top().when > limit) {
      if (limit != INT64_MAX) advance_clock(limit);
      return;
    }
    Event e = events_.top();
    events_.pop();
    advance_clock(e.when);
    e.fn();
  }
}

void Kernel::fault(const std::string& message) {
  faults_.push_back(message);
  TraceRecord r;
  r.kind = TraceRecord::EVENT;
  r.t_us = to_microseconds(now_);
  r.name = "fault";
  r.args.emplace_back(message);
  trace_.add(std::move(r));
  halted_ = true;
}

void Kernel::set_realtime(bool on) {
  realtime_ = on;
  wall_start_ns_ = wall_ns();
  virtual_start_ = now_;
}

}  // namespace sim
