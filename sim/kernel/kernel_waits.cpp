// The kernel's waits: sleeps, delays and blocks, and the wakeups, suspends
// and resumes that end them.
#include "sim/kernel/kernel.h"

#include "sim/errors.h"

namespace sim {

// The generation bump turns any timer set for this wait into a no-op, and clearing the undo means
// the call finished, so a later reap undoes nothing.
void Kernel::end_wait(Thread* t) {
  ++t->wait_generation;
  t->undo_if_ended = nullptr;
  make_ready(t);
}

// A positive count falls by one per call; FAIL_ALWAYS is negative, never reaches 0, and so fails
// every call.
bool Kernel::injected_failure(FailingService service) {
  int& left = failing_[static_cast<size_t>(service)];
  if (left == 0) return false;
  if (left > 0) --left;
  return true;
}

int32_t Kernel::sleep_current() {
  Thread* t = current_;
  if (t == nullptr) {
    fault("sceKernelSleepThread called outside a thread");
    return ERROR_ILLEGAL_CONTEXT;
  }
  if (injected_failure(FailingService::SLEEP)) return ERROR_NO_SUCH_SERVICE;
  // A stored wakeup is spent instead of sleeping: two wakeups before two sleeps make both sleeps
  // return at once.
  if (t->wakeup_count > 0) {
    --t->wakeup_count;
    return 0;
  }
  // No timer is set; only wakeup ends this wait.
  t->state = ThreadState::WAITING;
  t->wait = WaitKind::SLEEP;
  return 0;
}

int32_t Kernel::delay_current(uint32_t us) {
  if (injected_failure(FailingService::DELAY)) return ERROR_NO_SUCH_SERVICE;
  block_current_until(now_ + microseconds(us), WaitKind::DELAY);
  return 0;
}

void Kernel::block_current_until(Ticks when, WaitKind kind) {
  Thread* t = current_;
  if (t == nullptr) {
    fault("a blocking console call was made outside a thread");
    return;
  }
  t->state = ThreadState::WAITING;
  t->wait = kind;
  // The timer checks this generation, so if a wakeup, end_wait or reap bumps it first, the timer
  // does nothing.
  const uint64_t generation = ++t->wait_generation;
  const int32_t id = t->id;
  at(when, [this, id, generation] {
    Thread* w = find(id);
    if (w != nullptr && w->state == ThreadState::WAITING && w->wait_generation == generation) {
      end_wait(w);
    }
  });
}

// Sets no timer, and no service here ends a FOREVER wait.
void Kernel::block_current_forever() {
  if (current_ == nullptr) return;
  current_->state = ThreadState::WAITING;
  current_->wait = WaitKind::FOREVER;
}

int32_t Kernel::wakeup(int32_t id) {
  if (injected_failure(FailingService::WAKEUP)) return ERROR_NO_SUCH_SERVICE;
  Thread* t = find(id);
  if (t == nullptr) return ERROR_UNKNOWN_THREAD;
  if (t->state == ThreadState::DORMANT) return ERROR_DORMANT;
  if (t->state == ThreadState::WAITING && t->wait == WaitKind::SLEEP) {
    end_wait(t);
  } else {
    // Any thread not in a sleep, delayed or ready alike, banks the wakeup for its next sleep.
    ++t->wakeup_count;
  }
  return 0;
}

int32_t Kernel::cancel_wakeup(int32_t id) {
  Thread* t = id == 0 ? current_ : find(id);
  if (t == nullptr) return ERROR_UNKNOWN_THREAD;
  const int32_t discarded = t->wakeup_count;
  t->wakeup_count = 0;
  // Returns how many stored wakeups were dropped.
  return discarded;
}

int32_t Kernel::suspend(int32_t id) {
  if (injected_failure(FailingService::SUSPEND)) return ERROR_NO_SUCH_SERVICE;
  Thread* t = find(id);
  if (t == nullptr) return ERROR_UNKNOWN_THREAD;
  if (t == current_) return ERROR_ILLEGAL_THREAD;
  if (t->state == ThreadState::DORMANT) return ERROR_DORMANT;
  if (t->suspended) return ERROR_ALREADY_SUSPENDED;
  // The state is untouched; pick_next simply skips suspended threads until resume.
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

}  // namespace sim
