/*
 * Runs the simulated console's threads one at a time, each on its own Fiber, under a virtual
 * clock. run_while fires any timer that is due, else dispatches the ready, unsuspended thread with
 * the lowest priority number, and when nothing is ready it moves the clock to the next timer. A
 * thread that makes a console call traps; dispatch then runs the pending call on the kernel's
 * stack, where it may block or reap the thread. A wait ends only through end_wait, and a timer
 * acts only if the thread's wait_generation still matches, so a stale timer does nothing. A reaped
 * thread is parked in graveyard_ until its dispatch returns, and fault halts the whole loop.
 */
#include "sim/kernel/kernel.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "sim/errors.h"

namespace sim {
namespace {

// pick_next prefers the lower number, so 1 is the most favoured priority.
constexpr int32_t PRIORITY_BEST = 1;
constexpr int32_t PRIORITY_WORST = 126;
constexpr int32_t STACK_MIN = 0x200;
constexpr int32_t STACK_MAX = 16 * 1024 * 1024;
// A run in which threads keep the CPU this many times without the clock
// moving is a thread that never blocks: on the console it would starve
// everything else.
constexpr uint64_t DISPATCHES_WITHOUT_TIME_LIMIT = 5'000'000;

int64_t wall_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

uint32_t state_code(const Thread& t) {
  // Bits as the console reports them: running 1, ready 2, waiting 4, suspended 8, dormant 16.
  uint32_t code = 0;
  switch (t.state) {
    case ThreadState::READY:
      code = 2;
      break;
    case ThreadState::WAITING:
      code = 4;
      break;
    case ThreadState::DORMANT:
      code = 16;
      break;
    case ThreadState::DEAD:
      code = 32;
      break;
  }
  if (t.suspended) code |= 8;
  return code;
}

}  // namespace

Kernel::Kernel() = default;

Kernel::~Kernel() = default;

int32_t Kernel::create_thread(std::string name, ThreadEntry entry, int32_t priority,
                              int32_t stack_size, uint32_t attributes, bool module_owned) {
  if (entry == nullptr) return ERROR_ILLEGAL_ARGUMENT;
  if (priority < PRIORITY_BEST || priority > PRIORITY_WORST) return ERROR_ILLEGAL_PRIORITY;
  if (stack_size < STACK_MIN || stack_size > STACK_MAX) return ERROR_ILLEGAL_STACK_SIZE;
  // A count of 3 lets two creations succeed and fails the third. The count is then 0, and later
  // creations succeed again.
  if (creations_until_failure_ > 0 && --creations_until_failure_ == 0) return ERROR_NO_MEMORY;
  auto t = std::make_unique<Thread>();
  t->id = next_id_;
  // Thread ids advance by two.
  next_id_ += 2;
  // Truncated so the name and its terminator fit the status record's name field.
  t->name = name.substr(0, THREAD_NAME_SIZE - 1);
  t->initial_priority = t->priority = priority;
  t->attributes = attributes;
  t->stack_size = stack_size;
  t->mode = (attributes & THREAD_ATTR_USER) != 0 ? ThreadMode::USER : ThreadMode::KERNEL;
  t->k1 = t->mode == ThreadMode::USER ? K1_USER_CALL : 0;
  t->module_owned = module_owned;
  t->entry = entry;
  const int32_t id = t->id;
  threads_[id] = std::move(t);
  return id;
}

int32_t Kernel::start_thread(int32_t id, uint32_t args, const void* argp) {
  Thread* t = find(id);
  if (t == nullptr) return ERROR_UNKNOWN_THREAD;
  if (t->state != ThreadState::DORMANT) return ERROR_NOT_DORMANT;
  t->args = args;
  if (args > 0 && argp != nullptr) {
    const auto* bytes = static_cast<const unsigned char*>(argp);
    t->arg_block.assign(bytes, bytes + args);
  }
  // The fiber and its stack exist only from start on, so a dormant thread has none, and reap and
  // peak_stack_use skip it.
  t->fiber = std::make_unique<Fiber>(t->name, static_cast<size_t>(t->stack_size), thread_body, t);
  make_ready(t);
  return 0;
}

// Unlike create_thread, checks neither priority nor stack size, and the thread is ready at once
// with no dormant stage.
int32_t Kernel::spawn(std::string name, int32_t priority, ThreadMode mode,
                      std::function<void()> body, size_t stack_size) {
  auto t = std::make_unique<Thread>();
  t->id = next_id_;
  next_id_ += 2;
  t->name = name.substr(0, THREAD_NAME_SIZE - 1);
  t->initial_priority = t->priority = priority;
  t->attributes = mode == ThreadMode::USER ? THREAD_ATTR_USER : 0;
  t->stack_size = static_cast<int32_t>(stack_size);
  t->mode = mode;
  t->k1 = mode == ThreadMode::USER ? K1_USER_CALL : 0;
  t->host_body = std::move(body);
  t->fiber = std::make_unique<Fiber>(t->name, stack_size, thread_body, t.get());
  Thread* raw = t.get();
  threads_[raw->id] = std::move(t);
  make_ready(raw);
  return raw->id;
}

// Host bodies always exit with status 0; only an entry function supplies a status.
void Kernel::thread_body(void* arg) {
  auto* t = static_cast<Thread*>(arg);
  int32_t status = 0;
  if (t->entry != nullptr) {
    status = t->entry(t->args, t->arg_block.empty() ? nullptr : t->arg_block.data());
  } else if (t->host_body) {
    t->host_body();
  }
  t->exit_status = status;
  // Returning from the entry ends the thread; the fiber finishes and the
  // kernel sees it as it regains the CPU.
}

Thread* Kernel::find(int32_t id) {
  auto it = threads_.find(id);
  return it == threads_.end() ? nullptr : it->second.get();
}

std::vector<Thread*> Kernel::live_threads() {
  std::vector<Thread*> out;
  for (auto& [id, t] : threads_) out.push_back(t.get());
  return out;
}

int32_t Kernel::thread_count() const { return static_cast<int32_t>(threads_.size()); }

// ready_order is a running sequence, so threads of equal priority run in the order they became
// ready.
void Kernel::make_ready(Thread* t) {
  t->state = ThreadState::READY;
  t->wait = WaitKind::NONE;
  t->ready_order = next_ready_order_++;
}

// Bumping the generation voids any timer still pending for this wait.
void Kernel::end_wait(Thread* t) {
  ++t->wait_generation;
  t->undo_if_ended = nullptr;
  make_ready(t);
}

// 0 never fails, a positive count fails that many calls and then stops, and a negative count fails
// every call. With 2, the first two calls fail and the third succeeds.
bool Kernel::injected_failure(FailingService service) {
  int& left = failing_[static_cast<size_t>(service)];
  if (left == 0) return false;
  if (left > 0) --left;
  return true;
}

// A stored wakeup is spent instead of sleeping. The state change only takes effect once the thread
// traps and dispatch returns.
int32_t Kernel::sleep_current() {
  Thread* t = current_;
  if (t == nullptr) {
    fault("sceKernelSleepThread called outside a thread");
    return ERROR_ILLEGAL_CONTEXT;
  }
  if (injected_failure(FailingService::SLEEP)) return ERROR_NO_SUCH_SERVICE;
  if (t->wakeup_count > 0) {
    --t->wakeup_count;
    return 0;
  }
  t->state = ThreadState::WAITING;
  t->wait = WaitKind::SLEEP;
  return 0;
}

int32_t Kernel::delay_current(uint32_t us) {
  if (injected_failure(FailingService::DELAY)) return ERROR_NO_SUCH_SERVICE;
  block_current_until(now_ + microseconds(us), WaitKind::DELAY);
  return 0;
}

// The timer captures the thread id and generation, so it ends only this wait. If the thread was
// woken, reaped or began another wait in the meantime, the generation differs and the timer does
// nothing.
void Kernel::block_current_until(Ticks when, WaitKind kind) {
  Thread* t = current_;
  if (t == nullptr) {
    fault("a blocking console call was made outside a thread");
    return;
  }
  t->state = ThreadState::WAITING;
  t->wait = kind;
  const uint64_t generation = ++t->wait_generation;
  const int32_t id = t->id;
  at(when, [this, id, generation] {
    Thread* w = find(id);
    if (w != nullptr && w->state == ThreadState::WAITING && w->wait_generation == generation) {
      end_wait(w);
    }
  });
}

// No timer is set for this wait.
void Kernel::block_current_forever() {
  if (current_ == nullptr) return;
  current_->state = ThreadState::WAITING;
  current_->wait = WaitKind::FOREVER;
}

// The current thread is reaped at once. Its Thread and fiber survive in graveyard_ until dispatch
// finishes.
void Kernel::exit_current(int32_t status) {
  Thread* t = current_;
  if (t == nullptr) return;
  t->exit_status = status;
  reap(t);
}

// Only a SLEEP wait is ended. Otherwise the wakeup is stored, so the next sleep_current returns
// immediately.
int32_t Kernel::wakeup(int32_t id) {
  if (injected_failure(FailingService::WAKEUP)) return ERROR_NO_SUCH_SERVICE;
  Thread* t = find(id);
  if (t == nullptr) return ERROR_UNKNOWN_THREAD;
  if (t->state == ThreadState::DORMANT) return ERROR_DORMANT;
  if (t->state == ThreadState::WAITING && t->wait == WaitKind::SLEEP) {
    end_wait(t);
  } else {
    ++t->wakeup_count;
  }
  return 0;
}

// An id of 0 names the current thread. Returns how many stored wakeups were dropped.
int32_t Kernel::cancel_wakeup(int32_t id) {
  Thread* t = id == 0 ? current_ : find(id);
  if (t == nullptr) return ERROR_UNKNOWN_THREAD;
  const int32_t discarded = t->wakeup_count;
  t->wakeup_count = 0;
  return discarded;
}

// Suspension only keeps pick_next from choosing the thread; its state and any wait are unchanged.
int32_t Kernel::suspend(int32_t id) {
  if (injected_failure(FailingService::SUSPEND)) return ERROR_NO_SUCH_SERVICE;
  Thread* t = find(id);
  if (t == nullptr) return ERROR_UNKNOWN_THREAD;
  if (t == current_) return ERROR_ILLEGAL_THREAD;
  if (t->state == ThreadState::DORMANT) return ERROR_DORMANT;
  if (t->suspended) return ERROR_ALREADY_SUSPENDED;
  t->suspended = true;
  return 0;
}

int32_t Kernel::resume(int32_t id) {
  Thread* t = find(id);
  if (t == nullptr) return ERROR_UNKNOWN_THREAD;
  if (!t->suspended) return ERROR_NOT_SUSPENDED;
  t->suspended = false;
  // A resumed thread queues behind the threads of its priority that are ready now.
  if (t->state == ThreadState::READY) t->ready_order = next_ready_order_++;
  return 0;
}

// The current thread cannot terminate itself here; it ends through exit_current.
int32_t Kernel::terminate(int32_t id) {
  Thread* t = find(id);
  if (t == nullptr) return ERROR_UNKNOWN_THREAD;
  if (t == current_) return ERROR_ILLEGAL_THREAD;
  reap(t);
  return 0;
}

// The caller must set size beforehand, and a mismatch returns ERROR_ILLEGAL_ARGUMENT.
int32_t Kernel::refer_status(int32_t id, ThreadStatus* status) {
  Thread* t = id == 0 ? current_ : find(id);
  if (t == nullptr) return ERROR_UNKNOWN_THREAD;
  if (status == nullptr || status->size != sizeof(ThreadStatus)) return ERROR_ILLEGAL_ARGUMENT;
  std::memset(status, 0, sizeof *status);
  status->size = sizeof(ThreadStatus);
  std::strncpy(status->name, t->name.c_str(), THREAD_NAME_SIZE - 1);
  status->attributes = t->attributes;
  // The current thread is reported as running (1), which state_code never produces.
  status->state = t == current_ ? 1u | (t->suspended ? 8u : 0u) : state_code(*t);
  status->stack_size = t->stack_size;
  status->initial_priority = t->initial_priority;
  status->current_priority = t->priority;
  status->wait_type = static_cast<int32_t>(t->wait);
  status->wakeup_count = t->wakeup_count;
  status->exit_status = t->exit_status;
  return 0;
}

// Peak use is kept by name, so threads sharing a name share one maximum. The undo runs before the
// state changes, and the generation bump voids any pending timer.
void Kernel::reap(Thread* t) {
  if (t->fiber) peak_stack_[t->name] = std::max(peak_stack_[t->name], t->fiber->peak_stack_use());
  if (t->undo_if_ended) {
    auto undo = std::move(t->undo_if_ended);
    t->undo_if_ended = nullptr;
    undo();
  }
  t->state = ThreadState::DEAD;
  ++t->wait_generation;
  auto it = threads_.find(t->id);
  if (it != threads_.end()) {
    // The fiber may still hold the frames of the call being served; free it
    // only once that call is over.
    graveyard_.push_back(std::move(it->second));
    threads_.erase(it);
  }
}

// A time already past is moved to now. The sequence number stored with each event is taken from
// next_event_order_.
void Kernel::at(Ticks when, std::function<void()> fn) {
  events_.push(Event{std::max(when, now_), next_event_order_++, std::move(fn)});
}

// Chooses the lowest priority number and, among equals, the smallest ready_order. Suspended
// threads are skipped even when ready.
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

// enter returns once the thread traps or its body ends. A pending call then runs here, off the
// fiber's stack, which is why reaping inside it is allowed.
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
  // The counter is reset only when the clock advances. After 5,000,000 dispatches at one instant,
  // the run is faulted and halted.
  if (++dispatches_without_time_ > DISPATCHES_WITHOUT_TIME_LIMIT) {
    fault("thread \"" + t->name + "\" runs without ever blocking; virtual time cannot advance");
  }
  current_ = nullptr;
  // Cleared only after the call is over, so no reaped thread's fiber is freed while its frames are
  // in use.
  graveyard_.clear();
}

void Kernel::advance_clock(Ticks to) {
  if (to <= now_) return;
  if (realtime_) {
    // Ticks convert to nanoseconds as ticks × 1000 / 441: 441,000 ticks past the start come due
    // 1,000,000 ns (1 ms) after the wall-clock anchor.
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

// keep_going and halted_ are checked before each step, and a step fires one event or dispatches
// one thread.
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
    // With nothing ready and no event due by limit, the clock moves to limit and the run returns.
    // Later events stay queued, and a limit of INT64_MAX leaves the clock where it is.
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

// halted_ stops run_while at its next check and stays set.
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

// Merges live threads' current peaks with those recorded when threads were reaped.
const std::map<std::string, size_t>& Kernel::peak_stack_use() {
  for (auto& [id, t] : threads_) {
    if (t->fiber) peak_stack_[t->name] = std::max(peak_stack_[t->name], t->fiber->peak_stack_use());
  }
  return peak_stack_;
}

// Re-anchors wall time to the present virtual time, so real-time pacing starts fresh from this
// call.
void Kernel::set_realtime(bool on) {
  realtime_ = on;
  wall_start_ns_ = wall_ns();
  virtual_start_ = now_;
}

}  // namespace sim
