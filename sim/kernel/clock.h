// Virtual time. The kernel counts ticks of 1/441,000,000 s: the least common
// multiple of a microsecond (delays, the trace) and a sample at 44.1 kHz
// (the audio hardware), so both are whole numbers of ticks and audio blocks
// never drift against the clock.
#pragma once

#include <stdint.h>

namespace sim {

using Ticks = int64_t;

constexpr Ticks TICKS_PER_SECOND = 441'000'000;
constexpr Ticks TICKS_PER_MICROSECOND = 441;
constexpr Ticks TICKS_PER_SAMPLE = 10'000;  // at 44,100 samples a second

constexpr Ticks microseconds(int64_t us) { return us * TICKS_PER_MICROSECOND; }
constexpr Ticks milliseconds(int64_t ms) { return ms * 1000 * TICKS_PER_MICROSECOND; }
constexpr Ticks seconds(double s) { return static_cast<Ticks>(s * TICKS_PER_SECOND + 0.5); }
// Rounded up, so that any work at all takes time.
constexpr Ticks nanoseconds(int64_t ns) { return (ns * TICKS_PER_MICROSECOND + 999) / 1000; }
constexpr int64_t to_microseconds(Ticks t) { return t / TICKS_PER_MICROSECOND; }
constexpr double to_seconds(Ticks t) { return static_cast<double>(t) / TICKS_PER_SECOND; }
// The first whole sample at or after t.
constexpr int64_t sample_at_or_after(Ticks t) { return (t + TICKS_PER_SAMPLE - 1) / TICKS_PER_SAMPLE; }

}  // namespace sim
