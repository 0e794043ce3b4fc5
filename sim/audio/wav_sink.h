// The run's sound as a WAV file (44.1 kHz, 16-bit stereo).
#pragma once

#include <filesystem>
#include <string>

#include "sim/audio/wav_writer.h"
#include "sim/audio/audio_sink.h"

namespace sim {

class WavSink : public AudioSink {
 public:
  // False, with the reason, when the file cannot be created.
  bool open(const std::filesystem::path& path, std::string* error);

  void write(const int16_t* interleaved, size_t frames) override;
  // Completes the header and closes the file; false when a write failed.
  bool finish() override;
  // A write failed (a full disk): the file can no longer be complete.
  bool failed() const { return failed_; }

 private:
  WavWriter wav_;
  bool failed_ = false;
};

}  // namespace sim
