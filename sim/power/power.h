// Power: the CPU and bus clocks and every change made to them, in order.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/kernel/clock.h"

namespace sim {

struct ClockChange {
  Ticks when;
  int32_t cpu_mhz;  // 0 when only the bus changed
  int32_t bus_mhz;  // 0 when only the CPU changed
};

class Power {
 public:
  int32_t cpu_mhz() const { return cpu_mhz_; }
  int32_t bus_mhz() const { return bus_mhz_; }
  const std::vector<ClockChange>& clock_changes() const { return clock_changes_; }

  // scePowerSetCpuClockFrequency and scePowerSetBusClockFrequency at `now`:
  // 0, or an error for a frequency outside 1-333 MHz (CPU), 1-166 MHz (bus).
  int32_t set_cpu(int32_t mhz, Ticks now);
  int32_t set_bus(int32_t mhz, Ticks now);

 private:
  int32_t cpu_mhz_ = 222;
  int32_t bus_mhz_ = 111;
  std::vector<ClockChange> clock_changes_;
};

}  // namespace sim
