// The run's sound as a stream: the audio device's channels mixed in order
// of virtual time and handed to the WAV file and the live player as soon as
// they can no longer change.
//
// A stretch of time is final once the clock has passed it: a block always
// starts at or after the moment it is given, so nothing can land before the
// current sample any more.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "sim/audio/audio_device.h"
#include "sim/audio/wav_writer.h"
#include "sim/cli/live_audio.h"

namespace cli {

class AudioStream {
 public:
  explicit AudioStream(const sim::AudioDevice& device) : device_(device) {}

  bool open_wav(const std::filesystem::path& path, std::string* error);
  void attach_live(LiveAudio* live) { live_ = live; }
  // Whether anyone listens; if not, nothing is mixed.
  bool active() const { return wav_.is_open() || live_ != nullptr; }

  // Samples before `sample` are final. Small steps are gathered so the mix
  // runs on useful lengths.
  void advance_to(int64_t sample);
  // Writes everything up to `end_sample` and closes the WAV file. False when
  // a write failed.
  bool finish(int64_t end_sample);

  int64_t frames_written() const { return next_; }

 private:
  void emit(int64_t to);

  const sim::AudioDevice& device_;
  sim::WavWriter wav_;
  LiveAudio* live_ = nullptr;
  int64_t next_ = 0;  // first sample not yet handed on
};

}  // namespace cli
