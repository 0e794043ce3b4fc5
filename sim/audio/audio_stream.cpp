#include "sim/audio/audio_stream.h"

#include <algorithm>

namespace sim {
namespace {

constexpr int64_t MIN_STEP = 512;    // frames gathered before a mix
constexpr int64_t MAX_STEP = 65536;  // frames mixed at once, so a long silence stays small

}  // namespace

void AudioStream::advance_to(int64_t sample) {
  if (sample - next_ >= MIN_STEP) emit(sample);
}

bool AudioStream::finish(int64_t end_sample) {
  emit(end_sample);
  bool ok = true;
  for (AudioSink* sink : sinks_) ok = sink->finish() && ok;
  return ok;
}

void AudioStream::emit(int64_t to) {
  if (!active()) {
    next_ = std::max(next_, to);
    return;
  }
  while (next_ < to) {
    const int64_t step = std::min(to - next_, MAX_STEP);
    const std::vector<int16_t> mixed = device_.mix(next_, next_ + step);
    for (AudioSink* sink : sinks_) sink->write(mixed.data(), static_cast<size_t>(step));
    next_ += step;
  }
}

}  // namespace sim
