// IoFileMgrForKernel: files and folders, served by the simulated memory card.
//
// Each call takes effect at once and then keeps the calling thread waiting
// for as long as the card works on it (MemoryCard::latency); other threads
// run meanwhile, as on the console. A call refused for its caller's pointers
// never reaches the card and answers at once.
#include <functional>

#include "platform/services.h"
#include "sim/errors.h"
#include "sim/platform/serve.h"

using sim::Board;
using sim::TraceValue;
using Work = sim::MemoryCard::Work;

namespace {

// A call from the host's own context (a test calling module code directly)
// cannot wait, and answers at once. `undo` takes back what the call did if
// its thread is ended before the card is done: a descriptor opened for a
// thread that never receives it is closed again.
int64_t after_card_work(Board& board, Work work, int64_t result, std::function<void()> undo = nullptr) {
  const int64_t bytes = work == Work::READ ? result : 0;
  const uint64_t busy = board.card().busy_ns(work, bytes);
  sim::Kernel& k = board.kernel();
  if (busy > 0 && k.current() != nullptr) {
    k.block_current_until(k.now() + sim::nanoseconds(static_cast<int64_t>(busy)),
                          sim::WaitKind::CARD);
    k.current()->undo_if_ended = std::move(undo);
  }
  return result;
}

}  // namespace

extern "C" {

int32_t sceIoOpen(const char* path, int32_t flags, int32_t permissions) {
  return static_cast<int32_t>(SERVE(
      [&] { return std::vector<TraceValue>{sim::traced_string(path), flags, permissions}; },
      [&](Board& board) -> int64_t {
        if (!board.caller_may_pass_string(path)) return sim::ERROR_ILLEGAL_ADDRESS;
        const int32_t fd = board.card().open(path, flags, permissions);
        return after_card_work(board, Work::OPEN, fd, [&board, fd] {
          if (fd >= 0) board.card().close(fd);
        });
      }));
}

int32_t sceIoRead(int32_t fd, void* buffer, uint32_t count) {
  return static_cast<int32_t>(SERVE(
      [&] {
        return std::vector<TraceValue>{fd, Board::current().loader().describe_address(buffer),
                                       count};
      },
      [&](Board& board) -> int64_t {
        if (!board.caller_may_pass(buffer, count)) return sim::ERROR_ILLEGAL_ADDRESS;
        return after_card_work(board, Work::READ, board.card().read(fd, buffer, count));
      }));
}

int64_t sceIoLseek(int32_t fd, int64_t offset, int32_t whence) {
  return SERVE(
      [&] { return std::vector<TraceValue>{fd, offset, whence}; },
      [&](Board& board) {
        return after_card_work(board, Work::CALL, board.card().lseek(fd, offset, whence));
      });
}

int32_t sceIoClose(int32_t fd) {
  return static_cast<int32_t>(SERVE(
      [&] { return std::vector<TraceValue>{fd}; },
      [&](Board& board) { return after_card_work(board, Work::CALL, board.card().close(fd)); }));
}

int32_t sceIoDopen(const char* path) {
  return static_cast<int32_t>(SERVE(
      [&] { return std::vector<TraceValue>{sim::traced_string(path)}; },
      [&](Board& board) -> int64_t {
        if (!board.caller_may_pass_string(path)) return sim::ERROR_ILLEGAL_ADDRESS;
        const int32_t dd = board.card().dopen(path);
        return after_card_work(board, Work::OPEN, dd, [&board, dd] {
          if (dd >= 0) board.card().dclose(dd);
        });
      }));
}

int32_t sceIoDread(int32_t dd, DirEntry* entry) {
  return static_cast<int32_t>(SERVE(
      [&] { return std::vector<TraceValue>{dd}; },
      [&](Board& board) -> int64_t {
        if (!board.caller_may_pass(entry, sizeof *entry)) return sim::ERROR_ILLEGAL_ADDRESS;
        return after_card_work(board, Work::CALL, board.card().dread(dd, entry));
      }));
}

int32_t sceIoDclose(int32_t dd) {
  return static_cast<int32_t>(SERVE(
      [&] { return std::vector<TraceValue>{dd}; },
      [&](Board& board) { return after_card_work(board, Work::CALL, board.card().dclose(dd)); }));
}

}  // extern "C"
