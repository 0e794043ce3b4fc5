// UtilsForKernel: the time of day, from the board's clock. SysclibForKernel
// (strcmp, memset, memmove, memcpy, sprintf) is the host's C library.
#include "platform/services.h"
#include "sim/errors.h"
#include "sim/platform/serve.h"

using sim::Board;

extern "C" {

int32_t sceKernelLibcTime(int32_t* out) {
  return static_cast<int32_t>(SERVE(sim::no_args, [&](Board& board) {
    if (!board.caller_may_pass(out, sizeof *out)) return sim::ERROR_ILLEGAL_ADDRESS;
    const int32_t t = board.clock_seconds();
    if (out != nullptr) *out = t;
    return t;
  }));
}

}  // extern "C"
