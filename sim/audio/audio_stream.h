// The run's sound as a stream: the audio device's channels mixed in order
// of virtual time and handed to every sink (a WAV file, the live player) as
// soon as they can no longer change.
//
// A stretch of time is final once the clock has passed it: a block always
// starts at or after the moment it is given, so nothing can land before the
// current sample any more.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/audio/audio_device.h"
#include "sim/audio/audio_sink.h"

namespace sim {

class AudioStream {
 public:
  explicit AudioStream(const AudioDevice& device) : device_(device) {}

  // Adds a sink; it gets everything from the next stretch on.
  void add_sink(AudioSink* sink) { sinks_.push_back(sink); }
  // Whether anyone listens; if not, nothing is mixed.
  bool active() const { return !sinks_.empty(); }

  // Samples before `sample` are final. Small steps are gathered so the mix
  // runs on useful lengths.
  void advance_to(int64_t sample);
  // Hands on everything up to `end_sample` and finishes every sink. False
  // when a sink failed.
  bool finish(int64_t end_sample);

  int64_t frames_written() const { return next_; }

 private:
  void emit(int64_t to);

  const AudioDevice& device_;
  std::vector<AudioSink*> sinks_;
  int64_t next_ = 0;  // first sample not yet handed on
};

}  // namespace sim
