// Sample-rate conversion of decoded MPEG audio to the channel's 44.1 kHz.
//
// The converter takes libmad's samples (28 fraction bits) as they are, not
// the 16-bit samples made from them, and weighs them with 30-bit weights:
// the console's CPU multiplies 32 x 32 bits into a 64-bit accumulator as
// cheaply as 16 x 16, so the filter adds no rounding of its own to the
// 16-bit rounding at the end.
//
// Each output sample at input time t = next + phase / phase_count is a sum
// over the `taps` input samples around t, weighted by a low-pass prototype
// read at their distances from t (rate_filter_table.h; a filter for each
// input rate). The weights of every output phase are worked out when a
// stream starts: a rate r has 44100 / gcd(r, 44100) phases, 441 for 8, 16
// and 32 kHz, 147 for 12, 24 and 48, 4 and 2 for 11.025 and 22.05, and
// phase p's weights are phase (count - p)'s reversed, so those up to count /
// 2 are kept. Each output is then one multiply-accumulate a tap and side,
// into 64 bits, rounded once. At 11.025 and 22.05 kHz every fourth or second
// output falls on an input, which the filter passes unchanged: it is copied.
// Time is counted exactly in 1/phase_count of an input sample, so any rate
// keeps its length and never drifts.
//
//   history: [ .. samples already behind the window .. | window around t | newer ]
//              0                                         next-taps/2+1 .. next+taps/2   filled
//
// Use: push input until it is all taken, pulling output in between whenever
// push takes nothing more; at the end of a stream (or before a change of
// rate) flush, then pull the rest. A 44.1 kHz stream never goes through
// here: the output takes its samples as they are.
#pragma once

#include <mad.h>
#include <stdint.h>

#include "playback/rate_filter_table.h"

constexpr int32_t OUTPUT_RATE = 44100;
constexpr int32_t CONVERTER_LOWEST_RATE = 8000;
constexpr int32_t CONVERTER_HIGHEST_RATE = 48000;
// Input frames a push can hold beyond the window before output is pulled.
constexpr int32_t CONVERTER_CHUNK = 64;
constexpr int32_t CONVERTER_HISTORY = RATE_FILTER_MAX_TAPS + CONVERTER_CHUNK;
// The most weights kept: 221 of 441 phases at 8, 16 and 32 kHz.
constexpr int32_t CONVERTER_BANK_WORDS = 221 * RATE_FILTER_RISE_TAPS;

// The converter's whole state: a fixed record (21.7 KiB, 20.7 KiB of it
// the bank), cleared by rate_converter_start. Every field is written and
// read only by the functions below, which run in the player thread. The
// filters (rate_filter_table.h) are 3.3 KiB of constant data.
struct RateConverter {
  int32_t input_rate;     // Hz of the stream now converted; 0 = not started
  int32_t taps;           // input samples weighed for each output, even
  int32_t passes_inputs;  // 1: an output at an input's time (phase 0) is that input
  int32_t phase_count;    // 44100 / gcd(rate, 44100)
  int32_t phase_step;     // rate / gcd(rate, 44100): phases from one output to the next
  int32_t next;           // history index at or just before the next output's time
  int32_t phase;          // the next output's time past `next`, in 1/phase_count input sample
  int32_t filled;         // frames in history
  int32_t end;            // history index just past the last input once flushed; -1 before
  int32_t mono;           // 1 while every input was mono: only the left side is kept and weighed
  int32_t history[CONVERTER_HISTORY][2];  // left, right: libmad's Q28 samples
  int32_t bank[CONVERTER_BANK_WORDS];     // phase p's weights from p x taps on, window order, Q30
};
static_assert(sizeof(RateConverter) <= 24 * 1024, "the converter's state is kept within 24 KiB");

// True for the rates the converter takes (8000..48000 Hz, 44100 excepted:
// those streams pass unconverted).
bool rate_needs_conversion(int32_t rate);

// Starts converting a stream of `rate` Hz: everything held before is
// dropped. The first output sample is at the time of the first input sample.
// Returns false (and leaves the converter stopped) for a rate it does not take.
bool rate_converter_start(RateConverter& converter, int32_t rate);

// Takes up to `count` frames (mono: `right` is null and `left` plays on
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
