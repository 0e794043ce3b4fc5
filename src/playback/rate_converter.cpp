#include "playback/rate_converter.h"

#include <string.h>

#include "playback/rate_filter_table.h"

namespace {

constexpr int32_t ONE_Q30 = 1 << 30;
// 2^32 / 44100, rounded down: a phase in 1/44100 to a Q32 fraction. The
// error is below 6e-6 of a sample and the same for every equal phase.
constexpr uint32_t PHASE_TO_Q32 = 97391;

// The high word of a 32 x 32 bit product: one multiply on the console's CPU.
inline int32_t mul_high(int32_t a, int32_t b) {
  return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 32);
}

// The prototype at a table position in Q16 entries, linearly interpolated
// in 32-bit arithmetic: two neighbours differ by less than 2^25, so the
// difference's top 16 bits times a 15-bit fraction fit in one word.
inline int32_t coefficient(int32_t position) {
  const int32_t index = position >> 16;
  const int32_t below = RATE_FILTER[index];
  const int32_t slope = (RATE_FILTER[index + 1] - below) >> 9;
  const int32_t fraction = (position & 0xFFFF) >> 1;
  return below + ((slope * fraction) >> 6);
}

// Makes room at the end of the history by dropping what lies behind the
// window of the next output.
void compact(RateConverter& c) {
  const int32_t first = c.next - c.half + 1;
  if (first <= 0) return;
  memmove(c.history[0], c.history[first], static_cast<size_t>(c.filled - first) * sizeof c.history[0]);
  c.next -= first;
  c.filled -= first;
  if (c.end >= 0) c.end -= first;
}

// Where the filter's table is read for the sample `k` before the output's
// time (or at it), and for the sample `k` after it, at a phase.
inline int32_t behind(const RateConverter& c, int32_t phase) {
  const uint32_t fraction = static_cast<uint32_t>(phase) * PHASE_TO_Q32;
  return static_cast<int32_t>((static_cast<uint64_t>(fraction) * static_cast<uint32_t>(c.table_step)) >> 32);
}

// The 2 x half weights of a phase in window order: weights[0] for the
// oldest sample of the window, weights[half - 1] for the one at or just
// before the output's time.
void work_out_weights(const RateConverter& c, int32_t phase, int32_t* weights) {
  const int32_t first = behind(c, phase);
  for (int32_t k = 0; k < c.half; ++k) {
    weights[c.half - 1 - k] = coefficient(first + k * c.table_step);
    weights[c.half + k] = coefficient(c.table_step - first + k * c.table_step);
  }
}

// Sums the window around the next output for both sides; results in Q26.
// Each weight serves both sides. From the bank when it holds them; else at
// a rise in rate the taps lie whole table samples apart and share one
// interpolation fraction; else each weight is interpolated.
void filter(const RateConverter& c, int32_t& left, int32_t& right) {
  int32_t sum_left = 0;
  int32_t sum_right = 0;
  const int32_t span = 2 * c.half;
  if (c.phase_count != 0) {
    const int32_t(*window)[2] = c.history + c.next - c.half + 1;
    const int32_t index = c.phase / c.phase_unit;
    if (2 * index <= c.phase_count) {
      const int32_t* weight = c.bank + index * span;
      for (int32_t i = 0; i < span; ++i) {
        sum_left += mul_high(window[i][0], weight[i]);
        sum_right += mul_high(window[i][1], weight[i]);
      }
    } else {
      const int32_t* weight = c.bank + (c.phase_count - index) * span + span - 1;
      for (int32_t i = 0; i < span; ++i) {
        sum_left += mul_high(window[i][0], weight[-i]);
        sum_right += mul_high(window[i][1], weight[-i]);
      }
    }
    left = sum_left;
    right = sum_right;
    return;
  }
  const int32_t first = behind(c, c.phase);
  const int32_t(*at)[2] = c.history + c.next;
  if (c.table_step == RATE_FILTER_PHASES << 16) {
    // The samples at and before the output's time, then those after it.
    for (int32_t side = 0; side < 2; ++side) {
      const int32_t position = side == 0 ? first : c.table_step - first;
      const int32_t* value = RATE_FILTER + (position >> 16);
      const int32_t part = (position & 0xFFFF) >> 1;
      const int32_t(*sample)[2] = side == 0 ? at : at + 1;
      const int32_t direction = side == 0 ? -1 : 1;
      for (int32_t k = 0; k < c.half; ++k, value += RATE_FILTER_PHASES, sample += direction) {
        const int32_t weight = value[0] + ((((value[1] - value[0]) >> 9) * part) >> 6);
        sum_left += mul_high((*sample)[0], weight);
        sum_right += mul_high((*sample)[1], weight);
      }
    }
  } else {
    int32_t position = first;
    for (int32_t k = 0; k < c.half; ++k, position += c.table_step) {
      const int32_t weight = coefficient(position);
      sum_left += mul_high(at[-k][0], weight);
      sum_right += mul_high(at[-k][1], weight);
    }
    position = c.table_step - first;
    for (int32_t k = 0; k < c.half; ++k, position += c.table_step) {
      const int32_t weight = coefficient(position);
      sum_left += mul_high(at[1 + k][0], weight);
      sum_right += mul_high(at[1 + k][1], weight);
    }
  }
  left = sum_left;
  right = sum_right;
}

int32_t greatest_common_divisor(int32_t a, int32_t b) {
  while (b != 0) {
    const int32_t rest = a % b;
    a = b;
    b = rest;
  }
  return a;
}

// Q26 sum to a 16-bit sample (1.0 is 2^15): gain, rounding, limits as the
// output's own.
inline uint32_t to_sample(int32_t sum, int32_t gain) {
  const int32_t value = mul_high(sum, gain);  // Q24
  if (value >= (1 << 24)) return static_cast<uint16_t>(32767);
  if (value <= -(1 << 24)) return static_cast<uint16_t>(-32767);
  return static_cast<uint16_t>((value + 256) >> 9);
}

}  // namespace

bool rate_needs_conversion(int32_t rate) {
  return rate >= CONVERTER_LOWEST_RATE && rate <= CONVERTER_HIGHEST_RATE && rate != OUTPUT_RATE;
}

bool rate_converter_start(RateConverter& c, int32_t rate) {
  memset(&c, 0, sizeof c);
  c.end = -1;
  if (!rate_needs_conversion(rate)) return false;
  c.input_rate = rate;
  const int64_t full_step = static_cast<int64_t>(RATE_FILTER_PHASES) << 16;
  if (rate < OUTPUT_RATE) {
    c.half = RATE_FILTER_HALF_WIDTH;
    c.table_step = static_cast<int32_t>(full_step);
    c.gain = ONE_Q30;
  } else {
    // The prototype stretched to the output rate: more input samples each side.
    c.half = static_cast<int32_t>((static_cast<int64_t>(RATE_FILTER_HALF_WIDTH) * rate + OUTPUT_RATE - 1) / OUTPUT_RATE);
    c.table_step = static_cast<int32_t>(full_step * OUTPUT_RATE / rate);
    c.gain = static_cast<int32_t>((static_cast<int64_t>(ONE_Q30) * OUTPUT_RATE) / rate);
  }
  // Every tap lies below half x table_step; it and the neighbour its
  // interpolation reads are in the table.
  if (static_cast<int64_t>(c.half) * c.table_step > static_cast<int64_t>(RATE_FILTER_SIZE - 2) << 16) {
    c.input_rate = 0;
    return false;
  }
  // Phases are multiples of the unit; their weights go to the bank when the
  // half that is kept fits.
  c.phase_unit = greatest_common_divisor(rate, OUTPUT_RATE);
  const int32_t phases = OUTPUT_RATE / c.phase_unit;
  if ((phases / 2 + 1) * 2 * c.half <= CONVERTER_BANK_WORDS) {
    c.phase_count = phases;
    for (int32_t index = 0; index <= phases / 2; ++index) {
      work_out_weights(c, index * c.phase_unit, c.bank + index * 2 * c.half);
    }
  }
  // Silence before the first input sample fills the window's older side.
  c.next = c.half - 1;
  c.filled = c.half - 1;
  return true;
}

int32_t rate_converter_push(RateConverter& c, const mad_fixed_t* left, const mad_fixed_t* right, int32_t count) {
  if (c.input_rate == 0 || c.end >= 0 || count <= 0) return 0;
  if (c.filled == CONVERTER_HISTORY) compact(c);
  const int32_t room = CONVERTER_HISTORY - c.filled;
  const int32_t taken = count < room ? count : room;
  const mad_fixed_t* other = right != nullptr ? right : left;
  for (int32_t i = 0; i < taken; ++i) {
    c.history[c.filled + i][0] = left[i];
    c.history[c.filled + i][1] = other[i];
  }
  c.filled += taken;
  return taken;
}

int32_t rate_converter_pull(RateConverter& c, uint32_t* out, int32_t room) {
  if (c.input_rate == 0) return 0;
  int32_t made = 0;
  while (made < room) {
    if (c.end >= 0 && c.next >= c.end) break;  // every output before the end is out
    if (c.next + c.half >= c.filled) {
      // The window is not complete: wait for input, or read silence past the end.
      if (c.end < 0) break;
      if (c.filled == CONVERTER_HISTORY) compact(c);
      c.history[c.filled][0] = 0;
      c.history[c.filled][1] = 0;
      ++c.filled;
      continue;
    }
    int32_t left = 0;
    int32_t right = 0;
    filter(c, left, right);
    out[made] = to_sample(left, c.gain) | to_sample(right, c.gain) << 16;
    ++made;
    c.phase += c.input_rate;
    while (c.phase >= OUTPUT_RATE) {
      c.phase -= OUTPUT_RATE;
      ++c.next;
    }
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
