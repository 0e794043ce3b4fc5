// ThreadManForKernel: threads, sleep and wake-up, delays, served by the
// simulated kernel.
#include "platform/services.h"
#include "sim/errors.h"
#include "sim/platform/serve.h"

using sim::Board;
using sim::TraceValue;

extern "C" {

int32_t sceKernelCreateThread(const char* name, ThreadEntry entry, int32_t initial_priority,
                              int32_t stack_size, uint32_t attributes, void*) {
  return static_cast<int32_t>(SERVE(
      [&] {
        // Built before the service runs, so even a refused call is traced with its name, priority,
        // stack size and attributes.
        return std::vector<TraceValue>{sim::traced_string(name, THREAD_NAME_SIZE), initial_priority,
                                       stack_size, attributes};
      },
      [&](Board& board) {
        // Null first, then the caller's right to pass the string: either refusal returns before a
        // thread is made.
        if (name == nullptr) return sim::ERROR_ILLEGAL_ARGUMENT;
        if (!board.caller_may_pass_string(name)) return sim::ERROR_ILLEGAL_ADDRESS;
        // The kept name is at most THREAD_NAME_SIZE - 1 bytes, one fewer than the traced one.
        return board.kernel().create_thread(sim::traced_string(name, THREAD_NAME_SIZE - 1), entry,
                                        initial_priority, stack_size, attributes, true);
      }));
}

int32_t sceKernelStartThread(int32_t thread_id, uint32_t args, void* argp) {
  return static_cast<int32_t>(SERVE(
      [&] { return std::vector<TraceValue>{thread_id, args}; },
      [&](Board& board) -> int32_t {
        // The `args` bytes at argp are checked before the kernel starts anything, so a refused
        // block starts no thread.
        if (!board.caller_may_pass(argp, args)) return sim::ERROR_ILLEGAL_ADDRESS;
        return board.kernel().start_thread(thread_id, args, argp);
      }));
}

int32_t sceKernelSleepThread(void) {
  // sim::no_args is itself the argument builder: a callable giving an empty list.
  return static_cast<int32_t>(SERVE(sim::no_args,
                                    [&](Board& board) { return board.kernel().sleep_current(); }));
}

int32_t sceKernelWakeupThread(int32_t thread_id) {
  return static_cast<int32_t>(SERVE(
      [&] { return std::vector<TraceValue>{thread_id}; },
      [&](Board& board) { return board.kernel().wakeup(thread_id); }));
}

int32_t sceKernelCancelWakeupThread(int32_t thread_id) {
  return static_cast<int32_t>(SERVE(
      [&] { return std::vector<TraceValue>{thread_id}; },
      [&](Board& board) { return board.kernel().cancel_wakeup(thread_id); }));
}

int32_t sceKernelSuspendThread(int32_t thread_id) {
  return static_cast<int32_t>(SERVE(
      [&] { return std::vector<TraceValue>{thread_id}; },
      [&](Board& board) { return board.kernel().suspend(thread_id); }));
}

int32_t sceKernelResumeThread(int32_t thread_id) {
  return static_cast<int32_t>(SERVE(
      [&] { return std::vector<TraceValue>{thread_id}; },
      [&](Board& board) { return board.kernel().resume(thread_id); }));
}

int32_t sceKernelDelayThread(uint32_t microseconds) {
  return static_cast<int32_t>(SERVE(
      [&] { return std::vector<TraceValue>{microseconds}; },
      [&](Board& board) { return board.kernel().delay_current(microseconds); }));
}

int32_t sceKernelTerminateDeleteThread(int32_t thread_id) {
  return static_cast<int32_t>(SERVE(
      [&] { return std::vector<TraceValue>{thread_id}; },
      [&](Board& board) { return board.kernel().terminate(thread_id); }));
}

// Fills at most `capacity` ids; `count` receives how many threads exist, which
// may be more than were filled.
int32_t sceKernelGetThreadmanIdList(int32_t list_type, int32_t* ids, int32_t capacity,
                                    int32_t* count) {
  return static_cast<int32_t>(SERVE(
      [&] {
        // Only the list type and capacity are traced, not the out pointers.
        return std::vector<TraceValue>{list_type, capacity};
      },
      [&](Board& board) -> int32_t {
        // Only the thread list is served; another list type is refused before any pointer is
        // looked at.
        if (list_type != THREAD_LIST_THREADS) return sim::ERROR_ILLEGAL_ARGUMENT;
        // A zero capacity may come with null ids, so a caller can ask only for the count.
        if (capacity < 0 || (capacity > 0 && ids == nullptr)) return sim::ERROR_ILLEGAL_ARGUMENT;
        // capacity is non-negative here, so the size is exact: a capacity of 4 checks 16 bytes of
        // ids.
        if (!board.caller_may_pass(ids, static_cast<size_t>(capacity) * sizeof *ids) ||
            !board.caller_may_pass(count, sizeof *count)) {
          return sim::ERROR_ILLEGAL_ADDRESS;
        }
        const auto threads = board.kernel().live_threads();
        int32_t filled = 0;
        // Filled in live_threads order up to capacity: with 5 threads and capacity 3, ids gets the
        // first three and count gets 5.
        for (sim::Thread* t : threads) {
          if (filled == capacity) break;
          ids[filled++] = t->id;
        }
        // count may be null; when given, it reports every live thread.
        if (count != nullptr) *count = static_cast<int32_t>(threads.size());
        return 0;
      }));
}

int32_t sceKernelReferThreadStatus(int32_t thread_id, ThreadStatus* status) {
  return static_cast<int32_t>(SERVE(
      [&] { return std::vector<TraceValue>{thread_id}; },
      [&](Board& board) -> int32_t {
        // The whole ThreadStatus is checked before refer_status may write it.
        if (!board.caller_may_pass(status, sizeof *status)) return sim::ERROR_ILLEGAL_ADDRESS;
        return board.kernel().refer_status(thread_id, status);
      }));
}

}  // extern "C"
