// The kernel's threads: their creation, start, readiness, end, status and
// reaping.
#include "sim/kernel/kernel.h"

#include <algorithm>
#include <cstring>

#include "sim/errors.h"

namespace sim {
namespace {

// Lower numbers are better priorities; create_thread rejects anything outside 1 to 126, while
// spawn checks no range at all.
constexpr int32_t PRIORITY_BEST = 1;
constexpr int32_t PRIORITY_WORST = 126;
// Stack sizes in bytes, accepted inclusively by create_thread only; spawn takes whatever size it
// is given.
constexpr int32_t STACK_MIN = 0x200;
constexpr int32_t STACK_MAX = 16 * 1024 * 1024;

// Maps the stored state to the console's status bits; the running bit never comes from here
// because refer_status reports the current thread itself, and DEAD maps to 32.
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
  // The suspended bit is added to any state, so a ready thread that is suspended reports 2 | 8 =
  // 10.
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
  // Runs only after the arguments pass, so a rejected call uses up no count; with the knob at 2
  // the next call takes it to 1 and succeeds, the one after takes it to 0 and fails, and 0 then
  // leaves the knob off.
  if (creations_until_failure_ > 0 && --creations_until_failure_ == 0) return ERROR_NO_MEMORY;
  auto t = std::make_unique<Thread>();
  // Ids start at 0x101 and step by 2 through a counter shared with spawn, so they stay odd,
  // positive and rising.
  t->id = next_id_;
  next_id_ += 2;
  // Truncated so the name and its terminator fit in ThreadStatus::name.
  t->name = name.substr(0, THREAD_NAME_SIZE - 1);
  t->initial_priority = t->priority = priority;
  t->attributes = attributes;
  t->stack_size = stack_size;
  t->mode = (attributes & THREAD_ATTR_USER) != 0 ? ThreadMode::USER : ThreadMode::KERNEL;
  t->k1 = t->mode == ThreadMode::USER ? K1_USER_CALL : 0;
  t->module_owned = module_owned;
  t->entry = entry;
  // Read before the move, which leaves t empty.
  const int32_t id = t->id;
  threads_[id] = std::move(t);
  return id;
}

int32_t Kernel::start_thread(int32_t id, uint32_t args, const void* argp) {
  Thread* t = find(id);
  if (t == nullptr) return ERROR_UNKNOWN_THREAD;
  if (t->state != ThreadState::DORMANT) return ERROR_NOT_DORMANT;
  t->args = args;
  // The bytes are copied, so the caller's buffer may go away; with args 0 or a null argp the block
  // stays empty and the entry receives nullptr.
  if (args > 0 && argp != nullptr) {
    const auto* bytes = static_cast<const unsigned char*>(argp);
    t->arg_block.assign(bytes, bytes + args);
  }
  // The fiber and its stack exist only once the thread starts; a second start finds the thread
  // READY and fails with ERROR_NOT_DORMANT.
  t->fiber = std::make_unique<Fiber>(t->name, static_cast<size_t>(t->stack_size), thread_body, t);
  make_ready(t);
  return 0;
}

int32_t Kernel::spawn(std::string name, int32_t priority, ThreadMode mode,
                      std::function<void()> body, size_t stack_size) {
  // Unlike create_thread, nothing is validated, the failure knob is not consulted, and the thread
  // is ready at once.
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

void Kernel::thread_body(void* arg) {
  auto* t = static_cast<Thread*>(arg);
  int32_t status = 0;
  if (t->entry != nullptr) {
    status = t->entry(t->args, t->arg_block.empty() ? nullptr : t->arg_block.data());
  } else if (t->host_body) {
    t->host_body();
  }
  // A host body returns nothing, so its status stays 0; dispatch passes this value to exit_current
  // once the fiber finishes.
  t->exit_status = status;
  // Returning from the entry ends the thread; the fiber finishes and the
  // kernel sees it as it regains the CPU.
}

// A fresh ready_order places the thread behind every ready thread of its priority; a suspension is
// left as it was.
void Kernel::make_ready(Thread* t) {
  t->state = ThreadState::READY;
  t->wait = WaitKind::NONE;
  t->ready_order = next_ready_order_++;
}

Thread* Kernel::find(int32_t id) {
  auto it = threads_.find(id);
  return it == threads_.end() ? nullptr : it->second.get();
}

// The map is ordered by id and ids only grow, so id order is creation order.
std::vector<Thread*> Kernel::live_threads() {
  std::vector<Thread*> out;
  for (auto& [id, t] : threads_) out.push_back(t.get());
  return out;
}

int32_t Kernel::thread_count() const { return static_cast<int32_t>(threads_.size()); }

void Kernel::exit_current(int32_t status) {
  Thread* t = current_;
  if (t == nullptr) return;
  t->exit_status = status;
  reap(t);
}

int32_t Kernel::terminate(int32_t id) {
  Thread* t = find(id);
  if (t == nullptr) return ERROR_UNKNOWN_THREAD;
  // The running thread cannot be terminated this way; it ends through exit_current.
  if (t == current_) return ERROR_ILLEGAL_THREAD;
  reap(t);
  return 0;
}

int32_t Kernel::refer_status(int32_t id, ThreadStatus* status) {
  Thread* t = id == 0 ? current_ : find(id);
  if (t == nullptr) return ERROR_UNKNOWN_THREAD;
  // The caller must set size to sizeof(ThreadStatus) beforehand, or the call fails before anything
  // is written.
  if (status == nullptr || status->size != sizeof(ThreadStatus)) return ERROR_ILLEGAL_ARGUMENT;
  std::memset(status, 0, sizeof *status);
  status->size = sizeof(ThreadStatus);
  std::strncpy(status->name, t->name.c_str(), THREAD_NAME_SIZE - 1);
  status->attributes = t->attributes;
  // The thread being served reports running (1) instead of its stored state, plus 8 if suspended.
  status->state = t == current_ ? 1u | (t->suspended ? 8u : 0u) : state_code(*t);
  status->stack_size = t->stack_size;
  status->initial_priority = t->initial_priority;
  status->current_priority = t->priority;
  status->wait_type = static_cast<int32_t>(t->wait);
  status->wakeup_count = t->wakeup_count;
  status->exit_status = t->exit_status;
  return 0;
}

// The undo is moved out before it runs, so it runs once; the generation bump makes any pending
// wait timer ignore the thread, and the Thread stays in the graveyard until dispatch clears it
// after the current call.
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

// Folds in the live threads' fibers; threads already reaped left their peaks in the map.
const std::map<std::string, size_t>& Kernel::peak_stack_use() {
  for (auto& [id, t] : threads_) {
    if (t->fiber) peak_stack_[t->name] = std::max(peak_stack_[t->name], t->fiber->peak_stack_use());
  }
  return peak_stack_;
}

}  // namespace sim
