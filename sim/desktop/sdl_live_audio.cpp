#include "sim/desktop/sdl_live_audio.h"

#include <SDL.h>

#include <vector>

namespace desktop {

namespace {

constexpr int RATE = 44100;
constexpr int BYTES_PER_FRAME = 4;
// Samples of a stretch of virtual time are final only once the clock has
// passed it, so the device is kept this far behind the run.
constexpr size_t LEAD_FRAMES = RATE / 5;

}  // namespace

SdlLiveAudio::~SdlLiveAudio() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  if (SDL_WasInit(SDL_INIT_AUDIO) != 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlLiveAudio::open(std::string* problem) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    *problem = SDL_GetError();
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = RATE;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = 1024;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    *problem = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  const std::vector<int16_t> lead(LEAD_FRAMES * 2, 0);
  SDL_QueueAudio(device_, lead.data(), static_cast<uint32_t>(lead.size() * sizeof(int16_t)));
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void SdlLiveAudio::write(const int16_t* interleaved, size_t frames) {
  if (device_ == 0 || frames == 0) return;
  SDL_QueueAudio(device_, interleaved, static_cast<uint32_t>(frames * BYTES_PER_FRAME));
}

bool SdlLiveAudio::finish() {
  if (device_ == 0) return true;
  // Bounded: a driver that stops taking samples must not hang the exit.
  const uint32_t queued = SDL_GetQueuedAudioSize(device_);
  const uint64_t limit_ms = 1000 + uint64_t{queued} * 1000 / (RATE * BYTES_PER_FRAME);
  const uint64_t start = SDL_GetTicks64();
  while (SDL_GetQueuedAudioSize(device_) > 0 && SDL_GetTicks64() - start < limit_ms) SDL_Delay(10);
  SDL_CloseAudioDevice(device_);
  device_ = 0;
  return true;
}

}  // namespace desktop
