/*
 * Mixes the audio device's channels in order of the sample clock and hands each mixed stretch to
 * the WAV file and the live player. next_ is the first sample not yet handed on and only moves
 * forward; mixing happens only while one of the two listens.
 */
#include "sim/cli/audio_stream.h"

#include <algorithm>
#include <vector>

namespace cli {
namespace {

constexpr int64_t MIN_STEP = 512;    // frames gathered before a mix
constexpr int64_t MAX_STEP = 65536;  // frames mixed at once, so a long silence stays small

}  // namespace

bool AudioStream::open_wav(const std::filesystem::path& path, std::string* error) {
  if (!wav_.open(path, sim::AUDIO_RATE)) {
    *error = path.string() + ": cannot write the WAV file";
    return false;
  }
  return true;
}

void AudioStream::advance_to(int64_t sample) {
  // Waits until at least MIN_STEP frames are pending: with next_ at 1000, advance_to(1400) does
  // nothing and advance_to(1600) mixes 600 frames.
  if (sample - next_ >= MIN_STEP) emit(sample);
}

bool AudioStream::finish(int64_t end_sample) {
  emit(end_sample);
  if (live_ != nullptr) live_->finish();
  return !wav_.is_open() || wav_.close();
}

void AudioStream::emit(int64_t to) {
  if (!active()) {
    // With no listener time still advances, so frames_written() stays current and a later listener
    // does not replay the past.
    next_ = std::max(next_, to);
    return;
  }
  while (next_ < to) {
    // A long gap is cut into pieces of at most MAX_STEP frames, so no single mix buffer grows
    // beyond that.
    const int64_t step = std::min(to - next_, MAX_STEP);
    const std::vector<int16_t> mixed = device_.mix(next_, next_ + step);
    if (wav_.is_open()) wav_.append(mixed.data(), static_cast<size_t>(step));
    if (live_ != nullptr) live_->queue(mixed.data(), static_cast<size_t>(step));
    next_ += step;
  }
}

}  // namespace cli
