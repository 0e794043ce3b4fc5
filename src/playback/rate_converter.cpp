#include "playback/rate_converter.h"

#include <string.h>

#include "platform/multiply_accumulate.h"

namespace {

// One side's window times one phase's weights, the high word of the Q58
// sum: `sample` is the window's oldest input of that side and STEP 2 (the
// sides are interleaved), or its newest and STEP -2 for a phase past the
// middle, whose weights are kept reversed. Unrolled whole, so the sum stays
// in the multiplier's accumulator: a tap is a load of each and one
// multiply-accumulate. The compiler barrier between taps keeps it from
// loading every tap ahead, which would need more registers than there are.
template <int32_t TAPS, int32_t STEP>
[[gnu::noinline]] int32_t weigh(const int32_t* sample, const int32_t* weight) {
  mac_t sum = mac_start(sample[0], weight[0]);
#pragma GCC unroll 64
  for (int32_t i = 1; i < TAPS; ++i) {
    __asm__ volatile("" ::: "memory");
    sum = mac_add(sum, sample[i * STEP], weight[i]);
  }
  return mac_high(sum);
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

using Weigh = int32_t (*)(const int32_t* sample, const int32_t* weight);

// The weighing of each filter's length, forwards and backwards. 22.05 kHz
// has two phases and none past the middle.
struct Weighing {
  int32_t taps;
  Weigh forward;
  Weigh backward;
};

constexpr Weighing WEIGHINGS[] = {
    {RATE_FILTER_RISE_TAPS, weigh<RATE_FILTER_RISE_TAPS, 2>, weigh<RATE_FILTER_RISE_TAPS, -2>},
    {RATE_FILTER_RISE_24K_TAPS, weigh<RATE_FILTER_RISE_24K_TAPS, 2>, weigh<RATE_FILTER_RISE_24K_TAPS, -2>},
    {RATE_FILTER_FALL_TAPS, weigh<RATE_FILTER_FALL_TAPS, 2>, weigh<RATE_FILTER_FALL_TAPS, -2>},
    {RATE_FILTER_HALF_TAPS, weigh<RATE_FILTER_HALF_TAPS, 2>, nullptr},
};

// Outputs one after the other while their windows lie in the history, up
// to the one whose time is `last` or just after it. The state is held in
// registers meanwhile (weigh's compiler barrier would otherwise have it
// read again from the record after every call), the phase as the offset
// of its weights in the bank.
template <bool STEREO>
[[gnu::noinline]] int32_t run(RateConverter& c, uint32_t* out, int32_t room, int32_t last,
                              const Weighing& weighing) {
  const int32_t(*const history)[2] = c.history;
  const int32_t* const bank = c.bank;
  const int32_t half = c.taps / 2;
  const int32_t rows = c.phase_count * c.taps;
  const int32_t row_step = c.phase_step * c.taps;
  const bool passes_inputs = c.passes_inputs != 0;
  int32_t next = c.next;
  int32_t row = c.phase * c.taps;
  int32_t made = 0;
  while (made < room && next <= last) {
    uint32_t left;
    uint32_t right;
    if (row == 0 && passes_inputs) {
      left = passed(history[next][0]);
      right = STEREO ? passed(history[next][1]) : left;
    } else if (2 * row <= rows) {
      const int32_t* oldest = history[next - half + 1];
      left = to_sample(weighing.forward(oldest, bank + row));
      right = STEREO ? to_sample(weighing.forward(oldest + 1, bank + row)) : left;
    } else {
      const int32_t* newest = history[next + half];
      left = to_sample(weighing.backward(newest, bank + rows - row));
      right = STEREO ? to_sample(weighing.backward(newest + 1, bank + rows - row)) : left;
    }
    out[made] = left | right << 16;
    ++made;
    row += row_step;
    while (row >= rows) {
      row -= rows;
      ++next;
    }
  }
  c.next = next;
  c.phase = row / c.taps;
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
  const Weighing* weighing = nullptr;
  for (const Weighing& w : WEIGHINGS) {
    if (w.taps == c.taps) weighing = &w;
  }
  if (c.input_rate == 0 || weighing == nullptr) return 0;
  const int32_t half = c.taps / 2;
  int32_t made = 0;
  while (made < room) {
    if (c.end >= 0 && c.next >= c.end) break;  // every output before the end is out
    if (c.next + half >= c.filled) {
      // The window is not complete: wait for input, or read silence past the end.
      if (c.end < 0) break;
      if (c.filled == CONVERTER_HISTORY) compact(c);
      c.history[c.filled][0] = 0;
      c.history[c.filled][1] = 0;
      ++c.filled;
      continue;
    }
    // The latest output time whose window is complete, and before the end.
    int32_t last = c.filled - half - 1;
    if (c.end >= 0 && c.end - 1 < last) last = c.end - 1;
    made += c.mono != 0 ? run<false>(c, out + made, room - made, last, *weighing)
                        : run<true>(c, out + made, room - made, last, *weighing);
  }
  return made;
}

void rate_converter_flush(RateConverter& c) {
  if (c.input_rate != 0 && c.end < 0) c.end = c.filled;
}

void rate_converter_stop(RateConverter& c) { c.input_rate = 0; }

int64_t converted_length(int64_t input_frames, int32_t rate) {
  if (rate <= 0 || input_frames <= 0) return 0;
  return (input_frames * OUTPUT_RATE + rate - 1) / rate;
}
