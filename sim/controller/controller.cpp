/*
 * Answers a sample request with `count` identical samples of the buttons held now, stamped with
 * the present time in microseconds.
 */
#include "sim/controller/controller.h"

#include <cstring>

#include "sim/errors.h"

namespace sim {

int32_t Controller::peek(CtrlSample* samples, int32_t count, Ticks now) const {
  if (samples == nullptr || count < 1) return ERROR_ILLEGAL_ARGUMENT;
  for (int32_t i = 0; i < count; ++i) {
    std::memset(&samples[i], 0, sizeof samples[i]);
    // The cast keeps only the low 32 bits of the microsecond count, so the stamp wraps on long
    // runs.
    samples[i].timestamp = static_cast<uint32_t>(to_microseconds(now));
    samples[i].buttons = buttons_;
    samples[i].analog_x = samples[i].analog_y = 128;  // sticks centred
  }
  return count;
}

}  // namespace sim
