// Where the run's sound goes: the audio stream hands every final stretch of
// the mix to each sink in its list, so a new output (a file format, a
// device) is one more sink.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Interleaved 16-bit stereo frames at 44.1 kHz, in order of virtual time.
  virtual void write(const int16_t* interleaved, size_t frames) = 0;
  // The stream has ended: flush and close. False when the output failed.
  virtual bool finish() = 0;
};

}  // namespace sim
