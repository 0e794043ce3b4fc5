// How every console service is served on the simulator: the calling thread
// traps into the kernel, the service runs on the kernel's stack, and the call
// goes into the trace with its arguments and result. Both lambdas run in the
// kernel's context, so the calling thread's stack holds only its own frames.
#pragma once

#include <string>
#include <vector>

#include "sim/board.h"

namespace sim {

// Reads a path or name the caller passed, for the trace, never further than
// `limit` bytes.
std::string traced_string(const char* text, size_t limit = 1024);

// The service named `call`; each service calls it through SERVE, so the
// trace names it as the function it is.
template <class Args, class Service>
int64_t serve(const char* call, Args&& args, Service&& service) {
  Board& board = Board::current();
  Kernel& kernel = board.kernel();
  return kernel.syscall([&]() -> int64_t {
    TraceRecord record;
    record.kind = TraceRecord::CALL;
    record.t_us = to_microseconds(kernel.now());
    record.thread = kernel.current() != nullptr ? kernel.current()->name : "host";
    record.name = call;
    record.args = args();
    const int64_t result = service(board);
    record.result = result;
    kernel.trace().add(std::move(record));
    return result;
  });
}

inline std::vector<TraceValue> no_args() { return {}; }

}  // namespace sim

// Serves the console service it stands in, traced under that function's own
// name: SERVE(args, service) in sceIoOpen is serve("sceIoOpen", args, service).
#define SERVE(...) ::sim::serve(__func__, __VA_ARGS__)
