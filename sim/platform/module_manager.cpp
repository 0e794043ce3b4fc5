// ModuleMgrForKernel: the module's self-unload, served by the simulated
// loader.
#include "core/module.h"
#include "platform/services.h"
#include "sim/platform/serve.h"

using sim::Board;
using sim::TraceValue;

extern "C" {

int32_t sceKernelSelfStopUnloadModule(int32_t exit_status, uint32_t args, void* argp) {
  const int64_t accepted = SERVE(
      [&] {
        return std::vector<TraceValue>{exit_status, args};
      },
      [&](Board& board) { return board.loader().check_unload(); });
  if (accepted < 0) return static_cast<int32_t>(accepted);
  // The module's stop entry runs in the calling thread, then the module goes.
  module_stop(args, argp);
  Board::current().loader().finish_self_unload();
}

}  // extern "C"
