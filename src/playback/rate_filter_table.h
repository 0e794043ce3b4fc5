// The rate converter's low-pass filters, one for each input rate: even
// prototypes stored from x = 0 on, tools/rate_filter_table.py makes the
// values and the choice (and says how each was designed).
#pragma once

#include <stdint.h>

// Input samples each output is weighed from, for each prototype.
constexpr int32_t RATE_FILTER_RISE_TAPS = 24;      // 8, 11.025, 12, 16, 32 kHz
constexpr int32_t RATE_FILTER_RISE_24K_TAPS = 30;  // 24 kHz
constexpr int32_t RATE_FILTER_HALF_TAPS = 52;      // 22.05 kHz
constexpr int32_t RATE_FILTER_FALL_TAPS = 38;      // 48 kHz
constexpr int32_t RATE_FILTER_MAX_TAPS = 52;

struct RateFilter {
  int32_t rate;      // input rate, Hz
  int32_t taps;      // even; the window is taps / 2 inputs each side of an output's time
  int32_t per_unit;  // table values per unit of x
  // h(0) = 1 and h(k) = 0 at every other whole k: x counts input samples,
  // and an output at an input's time is that input.
  bool passes_inputs;
  // h(x) at x = i / per_unit, Q30, for i up to taps / 2 x per_unit, then
  // three zeros. x counts input samples, or output samples for a fall in
  // rate; the values one input sample apart add up to one.
  const int32_t* values;
};

constexpr int32_t RATE_FILTER_COUNT = 8;
extern const RateFilter RATE_FILTERS[RATE_FILTER_COUNT];  // by rate, every rate the converter takes
