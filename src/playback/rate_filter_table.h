// The rate converter's low-pass filter: one half of an even prototype,
// tools/rate_filter_table.py makes the values.
#pragma once

#include <stdint.h>

constexpr int RATE_FILTER_PHASES = 64;      // values per sample of distance
constexpr int RATE_FILTER_HALF_WIDTH = 22;  // samples each side at a rise in rate
// PHASES x HALF_WIDTH values from distance 0 on, then zeros as far as the
// farthest tap at 48 kHz (the half width rounded up to whole input samples,
// less than one sample more) and its neighbour reach.
constexpr int RATE_FILTER_SIZE = RATE_FILTER_PHASES * (RATE_FILTER_HALF_WIDTH + 1) + 2;

extern const int32_t RATE_FILTER[RATE_FILTER_SIZE];  // Q30
