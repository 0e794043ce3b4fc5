// Live audio on SDL2: the mixed stream played on the host's default sound
// device as the run goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/cli/desktop.h"

namespace desktop {

class SdlLiveAudio : public cli::LiveAudio {
 public:
  SdlLiveAudio() = default;
  ~SdlLiveAudio() override;
  SdlLiveAudio(const SdlLiveAudio&) = delete;
  SdlLiveAudio& operator=(const SdlLiveAudio&) = delete;

  bool open(std::string* problem) override;
  // Queues interleaved stereo frames behind what is already queued.
  void write(const int16_t* interleaved, size_t frames) override;
  // Waits until what was queued has been heard, then closes the device.
  bool finish() override;

 private:
  uint32_t device_ = 0;
};

}  // namespace desktop
