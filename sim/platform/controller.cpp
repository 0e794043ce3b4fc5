// sceCtrl_driver: the controller's buttons, served by the simulated controller.
#include "platform/services.h"
#include "sim/platform/serve.h"

using sim::Board;
using sim::serve;
using sim::TraceValue;

extern "C" {

int32_t sceCtrlPeekBufferPositive(CtrlSample* sample, int32_t count) {
  return static_cast<int32_t>(serve(
      "sceCtrlPeekBufferPositive", [&] { return std::vector<TraceValue>{count}; },
      [&](Board& c) { return c.controller().peek(sample, count, c.now()); }));
}

}  // extern "C"
