#include "playback/pcm_output.h"

#include "core/module.h"
#include "core/player_state.h"
#include "platform/services.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "a stereo frame is stored as one little-endian word");

namespace {

constexpr int32_t PREFERRED_CHANNEL = 7;

// Left sample in the low half-word, right in the high: the bytes of a frame in
// little-endian order.
inline uint32_t stereo_word(mad_fixed_t left, mad_fixed_t right) {
  return static_cast<uint16_t>(pcm_scale_sample(left)) |
         (static_cast<uint32_t>(static_cast<uint16_t>(pcm_scale_sample(right))) << 16);
}

// A mono frame plays its one channel on both sides; each sample is
// converted once, not once a side.
inline uint32_t mono_word(mad_fixed_t sample) {
  const uint32_t side = static_cast<uint16_t>(pcm_scale_sample(sample));
  return side | side << 16;
}

// One frame into the buffer, as one word store: frames sit at multiples of
// four bytes. The builtin, because -ffreestanding (the console build) makes
// a plain memcpy an out-of-line call, one per frame.
inline void store_frame(unsigned char* at, uint32_t word) {
  __builtin_memcpy(__builtin_assume_aligned(at, PCM_FRAME_BYTES), &word, sizeof word);
}

}  // namespace

void pcm_reserve_channel() {
  g_player.audio_channel = sceAudioChReserve(PREFERRED_CHANNEL, PCM_BLOCK_FRAMES, AUDIO_FORMAT_STEREO);
  if (g_player.audio_channel < 0) {
    g_player.audio_channel = sceAudioChReserve(AUDIO_CHANNEL_ANY, PCM_BLOCK_FRAMES, AUDIO_FORMAT_STEREO);
  }
  g_player.channel_reserved = g_player.audio_channel >= 0 ? 1 : 0;
}

void pcm_release_channel() {
  if (g_player.channel_reserved == 0) return;
  sceAudioChRelease(g_player.audio_channel);
  g_player.channel_reserved = 0;
}

int pcm_scale_sample(mad_fixed_t sample) {
  if (sample > 0x0FFFFFFF) return 32767;
  if (sample <= -0x10000000) return -32767;
  return sample >> 13;
}

// The half being filled is never the block handed over last, which the
// hardware may still be playing: a new track starts at the beginning of that
// half, dropping what the ended track left there, and the halves go on
// alternating across tracks.
void pcm_reset() {
  g_player.pcm_cursor = g_player.pcm_half * PCM_HALF_BYTES;
  g_player.pcm_end = g_player.pcm_cursor + PCM_HALF_BYTES;
}

bool pcm_output_frame() {
  mad_synth_frame(&g_player.synth, &g_player.frame);
  const unsigned length = g_player.synth.pcm.length;
  const mad_fixed_t* left = g_player.synth.pcm.samples[0];
  const mad_fixed_t* right = g_player.synth.pcm.samples[1];
  const bool mono = g_player.frame.header.mode == MAD_MODE_SINGLE_CHANNEL;
  unsigned i = 0;
  while (i < length) {
    // Fill up to the end of the half, then play it and go on in the other.
    const unsigned room = static_cast<unsigned>(g_player.pcm_end - g_player.pcm_cursor) / PCM_FRAME_BYTES;
    const unsigned run = room < length - i ? room : length - i;
    unsigned char* out = g_player.pcm_buffer + g_player.pcm_cursor;
    if (mono) {
      for (unsigned k = 0; k < run; ++k) store_frame(out + k * PCM_FRAME_BYTES, mono_word(left[i + k]));
    } else {
      for (unsigned k = 0; k < run; ++k) {
        store_frame(out + k * PCM_FRAME_BYTES, stereo_word(left[i + k], right[i + k]));
      }
    }
    i += run;
    g_player.pcm_cursor += static_cast<int32_t>(run) * PCM_FRAME_BYTES;
    if (g_player.pcm_cursor == g_player.pcm_end && !pcm_play_block()) return false;
  }
  return true;
}

bool pcm_play_block() {
  // Read afresh for every block, so a volume change is heard from the next one.
  const int32_t volume = pcm_channel_volume(g_player.volume_percent);
  const int32_t result = sceAudioOutputPannedBlocking(
      g_player.audio_channel, volume, volume, g_player.pcm_buffer + g_player.pcm_half * PCM_HALF_BYTES);
  // The blocking call is all that paces the thread. When it fails at once
  // (no channel could be reserved) the block is lost, and the thread waits
  // as long as the block would have played, or a repeating file would keep
  // this priority-8 thread on the CPU for ever and freeze the game.
  const bool paced = result >= 0 || wait_after_failed_call();
  g_player.pcm_half ^= 1;
  g_player.pcm_cursor = g_player.pcm_half * PCM_HALF_BYTES;
  g_player.pcm_end = g_player.pcm_cursor + PCM_HALF_BYTES;
  return paced;
}

int32_t pcm_channel_volume(int32_t percent) {
  const int64_t volume = static_cast<int64_t>(percent) * AUDIO_VOLUME_MAX / 100;
  if (volume < 0) return 0;
  if (volume > AUDIO_VOLUME_MAX) return AUDIO_VOLUME_MAX;
  return static_cast<int32_t>(volume);
}
