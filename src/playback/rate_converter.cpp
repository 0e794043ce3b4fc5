#include "playback/rate_converter.h"

#include <string.h>

namespace {

// A sum of 32 x 32-bit products in 64 bits, read by its high word.
struct Accumulator {
  int64_t sum;
};

inline Accumulator multiply(int32_t a, int32_t b) { return {static_cast<int64_t>(a) * b}; }

inline Accumulator multiply_add(Accumulator acc, int32_t a, int32_t b) {
  return {acc.sum + static_cast<int64_t>(a) * b};
}

inline int32_t high_word(Accumulator acc) { return static_cast<int32_t>(acc.sum >> 32); }

// One side's window times one phase's weights, the high word of the Q58
// sum: `sample` is the window's oldest input of that side and STEP 2 (the
// sides are interleaved), or its newest and STEP -2 for a phase past the
// middle, whose weights are kept reversed. Unrolled whole: a tap is a load
// of each and one multiply-accumulate.
template <int32_t TAPS, int32_t STEP>
[[gnu::noinline]] int32_t weigh(const int32_t* sample, const int32_t* weight) {
  Accumulator acc = multiply(sample[0], weight[0]);
#pragma GCC unroll 64
  for (int32_t i = 1; i < TAPS; ++i) acc = multiply_add(acc, sample[i * STEP], weight[i]);
  return high_word(acc);
}

// The high word of a Q58 sum to a 16-bit sample (1.0 is 2^15), rounded to
// nearest: adding half of the low word's range and truncating the low word
// rounds as adding it to the whole sum would. Limited to -32767..32767 as
// the output's own conversion.
inline uint32_t to_sample(int32_t high) {
  const int32_t value = (high + (1 << 10)) >> 11;
  if (value > 32767) return static_cast<uint16_t>(32767);
  if (value < -32767) return static_cast<uint16_t>(-32767);
  return static_cast<uint16_t>(value);
}

// An input passed unchanged, as its weighing by one (2^30) would give it.
inline uint32_t passed(int32_t sample) { return to_sample(sample >> 2); }

// Makes room at the end of the history by dropping what lies behind the
// window of the next output.
void compact(RateConverter& c) {
  const int32_t first = c.next - c.taps / 2 + 1;
  if (first <= 0) return;
  memmove(c.history[0], c.history[first], static_cast<size_t>(c.filled - first) * sizeof c.history[0]);
  c.next -= first;
  c.filled -= first;
  if (c.end >= 0) c.end -= first;
}

// The prototype between table values index and index + 1, t / 2^16 of the
// way: the cubic through index - 1 .. index + 2 (the prototype is even, so
// index -1 is index 1) in Newton's form, in integers, so the weights are
// the same everywhere. Neighbours' differences fit in 32 bits; each term is
// a 32 x 32-bit product.
int32_t interpolate(const int32_t* values, int32_t index, int32_t t) {
  const int32_t below = values[index == 0 ? 1 : index - 1];
  const int32_t y0 = values[index];
  const int32_t y1 = values[index + 1];
  const int32_t y2 = values[index + 2];
  const int32_t d1 = y1 - y0;
  const int32_t d2 = d1 - (y0 - below);
  const int32_t d3 = (y2 - y1) - 2 * d1 + (y0 - below);
  const int32_t a = t * (t - 65536);                 // t (t - 1), Q32
  const int32_t b = ((a >> 16) * (t + 65536)) / 6;  // (t + 1) t (t - 1) / 6, Q32
  return y0 + static_cast<int32_t>((static_cast<int64_t>(t) * d1) >> 16) +
         static_cast<int32_t>((static_cast<int64_t>(a) * d2) >> 33) +
         static_cast<int32_t>((static_cast<int64_t>(b) * d3) >> 32);
}

// The weights of phases 0 .. count / 2, in window order: tap i lies
// i - (taps / 2 - 1) - p / count input samples from the output's time,
// that is (count (i - taps / 2 + 1) - p) x per_unit / denominator table
// values, the denominator being count at a rise in rate and step at a fall
// (where x counts output samples).
void work_out_weights(RateConverter& c, const RateFilter& filter) {
  const int32_t denominator = c.input_rate < OUTPUT_RATE ? c.phase_count : c.phase_step;
  int32_t* weight = c.bank;
  for (int32_t p = 0; 2 * p <= c.phase_count; ++p) {
    for (int32_t i = 0; i < c.taps; ++i) {
      int32_t n = (c.phase_count * (i - (c.taps / 2 - 1)) - p) * filter.per_unit;
      if (n < 0) n = -n;
      const int32_t t = (n % denominator * 65536 + denominator / 2) / denominator;
      *weight++ = interpolate(filter.values, n / denominator, t);
    }
  }
}

int32_t greatest_common_divisor(int32_t a, int32_t b) {
  while (b != 0) {
    const int32_t rest = a % b;
    a = b;
    b = rest;
  }
  return a;
}

const RateFilter* filter_for(int32_t rate) {
  for (const RateFilter& filter : RATE_FILTERS) {
    if (filter.rate == rate) return &filter;
  }
  return nullptr;
}

// Pulls with the filter's length known at compile time, so that weigh is
// unrolled whole.
template <int32_t TAPS>
int32_t pull(RateConverter& c, uint32_t* out, int32_t room) {
  constexpr int32_t HALF = TAPS / 2;
  const bool both_sides = c.mono == 0;
  int32_t made = 0;
  while (made < room) {
    if (c.end >= 0 && c.next >= c.end) break;  // every output before the end is out
    if (c.next + HALF >= c.filled) {
      // The window is not complete: wait for input, or read silence past the end.
      if (c.end < 0) break;
      if (c.filled == CONVERTER_HISTORY) compact(c);
      c.history[c.filled][0] = 0;
      c.history[c.filled][1] = 0;
      ++c.filled;
      continue;
    }
    uint32_t left;
    uint32_t right = 0;
    if (c.phase == 0 && c.passes_inputs != 0) {
      left = passed(c.history[c.next][0]);
      if (both_sides) right = passed(c.history[c.next][1]);
    } else if (2 * c.phase <= c.phase_count) {
      const int32_t* weight = c.bank + c.phase * TAPS;
      const int32_t* oldest = c.history[c.next - HALF + 1];
      left = to_sample(weigh<TAPS, 2>(oldest, weight));
      if (both_sides) right = to_sample(weigh<TAPS, 2>(oldest + 1, weight));
    } else {
      const int32_t* weight = c.bank + (c.phase_count - c.phase) * TAPS;
      const int32_t* newest = c.history[c.next + HALF];
      left = to_sample(weigh<TAPS, -2>(newest, weight));
      if (both_sides) right = to_sample(weigh<TAPS, -2>(newest + 1, weight));
    }
    out[made] = left | (both_sides ? right : left) << 16;
    ++made;
    c.phase += c.phase_step;
    while (c.phase >= c.phase_count) {
      c.phase -= c.phase_count;
      ++c.next;
    }
  }
  return made;
}

}  // namespace

bool rate_needs_conversion(int32_t rate) {
  return rate >= CONVERTER_LOWEST_RATE && rate <= CONVERTER_HIGHEST_RATE && rate != OUTPUT_RATE;
}

bool rate_converter_start(RateConverter& c, int32_t rate) {
  memset(&c, 0, sizeof c);
  c.end = -1;
  const RateFilter* filter = rate_needs_conversion(rate) ? filter_for(rate) : nullptr;
  if (filter == nullptr) return false;
  const int32_t unit = greatest_common_divisor(rate, OUTPUT_RATE);
  c.input_rate = rate;
  c.taps = filter->taps;
  c.passes_inputs = filter->passes_inputs ? 1 : 0;
  c.phase_count = OUTPUT_RATE / unit;
  c.phase_step = rate / unit;
  if ((c.phase_count / 2 + 1) * c.taps > CONVERTER_BANK_WORDS) {
    c.input_rate = 0;
    return false;
  }
  work_out_weights(c, *filter);
  c.mono = 1;
  // Silence before the first input sample fills the window's older side.
  c.next = c.taps / 2 - 1;
  c.filled = c.taps / 2 - 1;
  return true;
}

int32_t rate_converter_push(RateConverter& c, const mad_fixed_t* left, const mad_fixed_t* right, int32_t count) {
  if (c.input_rate == 0 || c.end >= 0 || count <= 0) return 0;
  if (c.filled == CONVERTER_HISTORY) compact(c);
  const int32_t room = CONVERTER_HISTORY - c.filled;
  const int32_t taken = count < room ? count : room;
  int32_t(*to)[2] = c.history + c.filled;
  if (right == nullptr) {
    for (int32_t i = 0; i < taken; ++i) to[i][0] = left[i];
    if (c.mono == 0) {
      for (int32_t i = 0; i < taken; ++i) to[i][1] = left[i];
    }
  } else {
    if (c.mono != 0) {
      // The first stereo frame: the right side so far is the left.
      for (int32_t i = 0; i < c.filled; ++i) c.history[i][1] = c.history[i][0];
      c.mono = 0;
    }
    for (int32_t i = 0; i < taken; ++i) {
      to[i][0] = left[i];
      to[i][1] = right[i];
    }
  }
  c.filled += taken;
  return taken;
}

int32_t rate_converter_pull(RateConverter& c, uint32_t* out, int32_t room) {
  switch (c.taps) {
    case RATE_FILTER_RISE_TAPS: return pull<RATE_FILTER_RISE_TAPS>(c, out, room);
    case RATE_FILTER_RISE_24K_TAPS: return pull<RATE_FILTER_RISE_24K_TAPS>(c, out, room);
    case RATE_FILTER_HALF_TAPS: return pull<RATE_FILTER_HALF_TAPS>(c, out, room);
    case RATE_FILTER_FALL_TAPS: return pull<RATE_FILTER_FALL_TAPS>(c, out, room);
    default: return 0;  // not started
  }
}

void rate_converter_flush(RateConverter& c) {
  if (c.input_rate != 0 && c.end < 0) c.end = c.filled;
}

void rate_converter_stop(RateConverter& c) {
  c.input_rate = 0;
  c.taps = 0;
}

int64_t converted_length(int64_t input_frames, int32_t rate) {
  if (rate <= 0 || input_frames <= 0) return 0;
  return (input_frames * OUTPUT_RATE + rate - 1) / rate;
}
