// scePower: the CPU and bus clocks, served by the simulated power device.
#include "platform/services.h"
#include "sim/platform/serve.h"

using sim::Board;
using sim::TraceValue;

extern "C" {

int32_t scePowerSetCpuClockFrequency(int32_t mhz) {
  return static_cast<int32_t>(SERVE(
      [&] { return std::vector<TraceValue>{mhz}; },
      [&](Board& board) { return board.power().set_cpu(mhz, board.now()); }));
}

int32_t scePowerSetBusClockFrequency(int32_t mhz) {
  return static_cast<int32_t>(SERVE(
      [&] { return std::vector<TraceValue>{mhz}; },
      [&](Board& board) { return board.power().set_bus(mhz, board.now()); }));
}

}  // extern "C"
