// Live audio: the mixed stream played on the host's sound device as the run
// goes, through SDL2 when the build found it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/desktop/audio_sink.h"

namespace desktop {

class LiveAudio : public AudioSink {
 public:
  LiveAudio() = default;
  ~LiveAudio();
  LiveAudio(const LiveAudio&) = delete;
  LiveAudio& operator=(const LiveAudio&) = delete;

  // Opens the default sound device for 44.1 kHz 16-bit stereo. False, with
  // the reason, when there is none (or the build has no live audio).
  bool open(std::string* problem);
  bool is_open() const { return device_ != 0; }
  // Queues interleaved stereo frames behind what is already queued.
  void write(const int16_t* interleaved, size_t frames) override;
  // Waits until what was queued has been heard, then closes the device.
  bool finish() override;

 private:
  uint32_t device_ = 0;
};

}  // namespace desktop
