/*
 * Checks and applies clock changes, logging each accepted one with its time; a refused frequency
 * changes neither the clock nor the log.
 */
#include "sim/power/power.h"

#include "sim/errors.h"

namespace sim {

int32_t Power::set_cpu(int32_t mhz, Ticks now) {
  if (mhz < 1 || mhz > 333) return ERROR_ILLEGAL_ARGUMENT;
  cpu_mhz_ = mhz;
  clock_changes_.push_back({now, mhz, 0});
  return 0;
}

int32_t Power::set_bus(int32_t mhz, Ticks now) {
  if (mhz < 1 || mhz > 166) return ERROR_ILLEGAL_ARGUMENT;
  bus_mhz_ = mhz;
  clock_changes_.push_back({now, 0, mhz});
  return 0;
}

}  // namespace sim
