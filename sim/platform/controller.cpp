// sceCtrl_driver: the controller's buttons, served by the simulated controller.
#include "platform/services.h"
#include "sim/errors.h"
#include "sim/platform/serve.h"

using sim::Board;
using sim::TraceValue;

extern "C" {

int32_t sceCtrlPeekBufferPositive(CtrlSample* sample, int32_t count) {
  return static_cast<int32_t>(SERVE(
      [&] { return std::vector<TraceValue>{count}; },
      [&](Board& board) -> int32_t {
        // The check runs only when a sample will be written. The size is computed in size_t, so
        // with count 4 it covers four whole CtrlSample entries without int32 overflow.
        if (sample != nullptr && count > 0 &&
            !board.caller_may_pass(sample, static_cast<size_t>(count) * sizeof *sample)) {
          return sim::ERROR_ILLEGAL_ADDRESS;
        }
        return board.controller().peek(sample, count, board.now());
      }));
}

}  // extern "C"
