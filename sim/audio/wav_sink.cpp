/*
 * Adapts the WAV writer to the sink interface: each mixed stretch is appended, and a failed append
 * is remembered until finish.
 */
#include "sim/audio/wav_sink.h"

#include "sim/audio/audio_device.h"

namespace sim {

bool WavSink::open(const std::filesystem::path& path, std::string* error) {
  if (!wav_.open(path, AUDIO_RATE)) {
    *error = path.string() + ": cannot write the WAV file";
    return false;
  }
  return true;
}

void WavSink::write(const int16_t* interleaved, size_t frames) {
  if (!wav_.append(interleaved, frames)) failed_ = true;
}

// A sink that was never opened counts as closed, but any earlier failed write still makes finish
// return false.
bool WavSink::finish() { return (!wav_.is_open() || wav_.close()) && !failed_; }

}  // namespace sim
