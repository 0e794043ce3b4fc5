// Sample-rate conversion of decoded MPEG audio to the channel's 44.1 kHz.
//
// The converter takes libmad's samples (28 fraction bits) as they are, not
// the 16-bit samples made from them: the filter then adds no rounding of its
// own to the 16-bit rounding at the end, and the cost is the same on the
// console's CPU, whose one multiply (32 x 32 -> 64 bits) gives the high word
// of a Q28 x Q30 product as cheaply as a 16 x 16 product.
//
// Each output sample at input time t = next + phase / 44100 is a sum over
// the input samples around t, weighted by a windowed-sinc prototype
// (rate_filter_table.h) read at the distance from t with linear
// interpolation between its table values (or from a bank of weights worked
// out at the start for every output phase). When the rate falls (48 kHz) the
// prototype is stretched to the output rate, so it also removes what lies
// above 22.05 kHz. Time is counted exactly in 1/44100 of an input sample, so
// any rate keeps its length and never drifts.
//
//   history: [ .. samples already behind the window .. | window around t | newer ]
//              0                                         next-HALF+1 .. next+HALF   filled
//
// Use: push input until it is all taken, pulling output in between whenever
// push takes nothing more; at the end of a stream (or before a change of
// rate) flush, then pull the rest. A 44.1 kHz stream never goes through
// here: the output takes its samples as they are.
#pragma once

#include <mad.h>
#include <stdint.h>

constexpr int32_t OUTPUT_RATE = 44100;
constexpr int32_t CONVERTER_LOWEST_RATE = 8000;
constexpr int32_t CONVERTER_HIGHEST_RATE = 48000;
// Input samples each side of an output's time: 22 at a rise in rate, 24 for
// 48 kHz (22 x 48000 / 44100, rounded up).
constexpr int32_t CONVERTER_MAX_HALF = 24;
// Input frames a push can hold beyond the window before output is pulled.
constexpr int32_t CONVERTER_CHUNK = 64;
constexpr int32_t CONVERTER_HISTORY = 2 * CONVERTER_MAX_HALF + CONVERTER_CHUNK;
// Weights worked out at the start for every output phase, when they fit:
// a rate r has 44100 / gcd(r, 44100) phases, and phase p's weights are
// phase (count - p)'s reversed, so half of them are kept. 48, 24, 12,
// 22.05 and 11.025 kHz fit (74 of 147 phases x 48 or 44 taps); 32, 16 and
// 8 kHz (441 phases) work their weights out for each output.
constexpr int32_t CONVERTER_BANK_WORDS = 74 * 2 * CONVERTER_MAX_HALF;

// The converter's whole state: a fixed record (about 15 KiB, 14 KiB of it
// the bank), cleared by rate_converter_start. Every field is written and
// read only by the functions below, which run in the player thread. The
// filter table (rate_filter_table.h) is 5.9 KiB of constant data.
struct RateConverter {
  int32_t input_rate;  // Hz of the stream now converted; 0 = not started
  int32_t half;        // input samples each side of an output's time
  int32_t table_step;  // table distance between two input samples, Q16 table entries
  int32_t gain;        // output gain, Q30: 1.0 at a rise, 44100 / rate at a fall
  int32_t next;        // history index at or just before the next output's time
  int32_t phase;       // the next output's time past `next`, in 1/44100 input sample (0..44099)
  int32_t filled;      // frames in history
  int32_t end;         // history index just past the last input once flushed; -1 before
  int32_t phase_unit;   // gcd(rate, 44100): phases are multiples of it
  int32_t phase_count;  // 44100 / phase_unit when the bank holds the weights; 0 = worked out each time
  int32_t history[CONVERTER_HISTORY][2];  // left, right: libmad's Q28 samples
  int32_t bank[CONVERTER_BANK_WORDS];     // phase p's 2 x half weights from p x 2 x half on, Q30
};

// True for the rates the converter takes (8000..48000 Hz, 44100 excepted:
// those streams pass unconverted).
bool rate_needs_conversion(int32_t rate);

// Starts converting a stream of `rate` Hz: everything held before is
// dropped. The first output sample is at the time of the first input sample.
// Returns false (and leaves the converter stopped) for a rate it does not take.
bool rate_converter_start(RateConverter& converter, int32_t rate);

// Takes up to `count` frames (mono: `right` is ignored and `left` plays on
// both sides); returns how many it took. Takes fewer when its history is
// full: pull, then push the rest.
int32_t rate_converter_push(RateConverter& converter, const mad_fixed_t* left, const mad_fixed_t* right,
                            int32_t count);

// Writes up to `room` output frames as 16-bit stereo words (left in the low
// half-word), rounded and limited to -32767..32767; returns how many.
int32_t rate_converter_pull(RateConverter& converter, uint32_t* out, int32_t room);

// The end of the stream: from now on pull reads silence after the last
// input, so the outputs up to the end of the input can be pulled; pull
// returns 0 once they all have been. Push no more after it.
void rate_converter_flush(RateConverter& converter);

// Drops whatever the converter holds; push and pull do nothing until the
// next start.
void rate_converter_stop(RateConverter& converter);

// Output frames the converter gives for `input_frames` at `rate` from its
// start to its flush: ceil(input_frames * 44100 / rate).
int64_t converted_length(int64_t input_frames, int32_t rate);
