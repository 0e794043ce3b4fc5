#include "playback/pcm_output.h"

#include <string.h>

#include "core/failed_call_pacing.h"
#include "core/player_state.h"
#include "platform/services.h"
#include "platform/test_knobs.h"
#include "playback/rate_converter.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "a stereo frame is stored as one little-endian word");

namespace {

constexpr int32_t PREFERRED_CHANNEL = 7;

// One sample to 16 bits, for the loops that run once a sample. Within
// +-32767 after the shift (all but the loudest peaks) the shift is the
// whole conversion, tested with one unsigned compare; pcm_scale_sample
// clamps the rest, so the result is the same.
inline uint32_t half_word(mad_fixed_t sample) {
  const int32_t shifted = sample >> 13;
  if (__builtin_expect(static_cast<uint32_t>(shifted + 32767) > 65534u, 0)) {
    return static_cast<uint16_t>(pcm_scale_sample(sample));
  }
  return static_cast<uint16_t>(shifted);
}

// Left sample in the low half-word, right in the high: the bytes of a frame in
// little-endian order.
inline uint32_t stereo_word(mad_fixed_t left, mad_fixed_t right) {
  return half_word(left) | half_word(right) << 16;
}

// A mono frame plays its one channel on both sides; each sample is
// converted once, not once a side.
inline uint32_t mono_word(mad_fixed_t sample) {
  const uint32_t side = half_word(sample);
  return side | side << 16;
}

// One frame into the buffer, as one word store: frames sit at multiples of
// four bytes. The builtin, because -ffreestanding (the console build) makes
// a plain memcpy an out-of-line call, one per frame.
inline void store_frame(unsigned char* at, uint32_t word) {
  __builtin_memcpy(__builtin_assume_aligned(at, PCM_FRAME_BYTES), &word, sizeof word);
}

// libmad keeps the right channel's samples one row after the left's, so one
// pointer walks both.
constexpr int32_t RIGHT_ROW = sizeof g_player.synth.pcm.samples[0] / sizeof g_player.synth.pcm.samples[0][0];

// Stereo frames from libmad's rows: two a turn, so that the loop's own
// instructions (the pointers, the branch) come once for two frames.
void store_stereo(unsigned char* out, const mad_fixed_t* left, int32_t count) {
  int32_t k = 0;
  for (; k + 1 < count; k += 2) {
    store_frame(out + k * PCM_FRAME_BYTES, stereo_word(left[k], left[k + RIGHT_ROW]));
    store_frame(out + (k + 1) * PCM_FRAME_BYTES, stereo_word(left[k + 1], left[k + 1 + RIGHT_ROW]));
  }
  if (k < count) store_frame(out + k * PCM_FRAME_BYTES, stereo_word(left[k], left[k + RIGHT_ROW]));
}

// Frames at 44.1 kHz straight into the halves: `left` points into libmad's
// left row, the right channel (unless mono) is the same place in the next.
// False when a block could not be paced (see pcm_play_block).
bool queue_unconverted(const mad_fixed_t* left, bool mono, int32_t count) {
  int32_t i = 0;
  while (i < count) {
    // Fill up to the end of the half, then play it and go on in the other.
    const int32_t room = (g_player.pcm_end - g_player.pcm_cursor) / PCM_FRAME_BYTES;
    const int32_t run = room < count - i ? room : count - i;
    unsigned char* out = g_player.pcm_buffer + g_player.pcm_cursor;
    if (mono) {
      for (int32_t k = 0; k < run; ++k) store_frame(out + k * PCM_FRAME_BYTES, mono_word(left[i + k]));
    } else {
      store_stereo(out, left + i, run);
    }
    i += run;
    g_player.pcm_cursor += run * PCM_FRAME_BYTES;
    if (g_player.pcm_cursor == g_player.pcm_end && !pcm_play_block()) return false;
  }
  return true;
}

// The converter's output, as far as its input reaches, into the halves: it
// writes whole 16-bit stereo words at the cursor. False when a block could
// not be paced.
bool queue_converted() {
  for (;;) {
    const int32_t room = (g_player.pcm_end - g_player.pcm_cursor) / PCM_FRAME_BYTES;
    auto* out = reinterpret_cast<uint32_t*>(g_player.pcm_buffer + g_player.pcm_cursor);
    const int32_t made = rate_converter_pull(g_player.converter, out, room);
    if (made == 0) return true;
    g_player.pcm_cursor += made * PCM_FRAME_BYTES;
    if (g_player.pcm_cursor == g_player.pcm_end && !pcm_play_block()) return false;
  }
}

// Frames at another rate through the converter, which takes as many as its
// history holds between two pulls.
bool queue_converted(const mad_fixed_t* left, const mad_fixed_t* right, int32_t count) {
  int32_t i = 0;
  while (i < count) {
    i += rate_converter_push(g_player.converter, left + i, right != nullptr ? right + i : nullptr, count - i);
    if (!queue_converted()) return false;
  }
  return true;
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

void pcm_reset() {
  g_player.pcm_cursor = g_player.pcm_half * PCM_HALF_BYTES;
  g_player.pcm_end = g_player.pcm_cursor + PCM_HALF_BYTES;
  rate_converter_stop(g_player.converter);
  pcm_start_track(0, -1);
}

void pcm_start_track(int32_t skip, int32_t keep) {
  g_player.pcm_skip = skip > 0 ? skip : 0;
  g_player.pcm_keep = keep;
}

void pcm_trim_end(int64_t samples, int32_t tail) {
  int64_t keep = samples - tail - g_player.pcm_skip;
  if (keep < 0) keep = 0;
  if (g_player.pcm_keep < 0 || keep < g_player.pcm_keep) g_player.pcm_keep = static_cast<int32_t>(keep);
}

bool pcm_end_stream() {
  if (g_player.converter.input_rate == 0) return true;
  rate_converter_flush(g_player.converter);
  const bool paced = queue_converted();
  rate_converter_stop(g_player.converter);
  return paced;
}

bool pcm_play_out() {
  if (!pcm_end_stream()) return false;
  if (g_player.pcm_cursor == g_player.pcm_half * PCM_HALF_BYTES) return true;
  memset(g_player.pcm_buffer + g_player.pcm_cursor, 0, static_cast<size_t>(g_player.pcm_end - g_player.pcm_cursor));
  g_player.pcm_cursor = g_player.pcm_end;
  return pcm_play_block();
}

int32_t pcm_output_frame() {
  mad_synth_frame(&g_player.synth, &g_player.frame);
  // The track's own samples of this frame: past the encoder's and the
  // decoder's delay at its start, short of the encoder's padding at its end.
  int32_t first = g_player.synth.pcm.length;
  if (first > g_player.pcm_skip) first = g_player.pcm_skip;
  g_player.pcm_skip -= first;
  int32_t count = g_player.synth.pcm.length - first;
  if (g_player.pcm_keep >= 0) {
    if (count > g_player.pcm_keep) count = g_player.pcm_keep;
    g_player.pcm_keep -= count;
  }
  const mad_fixed_t* left = g_player.synth.pcm.samples[0] + first;
  const mad_fixed_t* right = g_player.synth.pcm.samples[1] + first;
  const bool mono = g_player.frame.header.mode == MAD_MODE_SINGLE_CHANNEL;
  const int32_t rate = static_cast<int32_t>(g_player.frame.header.samplerate);
  if (!rate_conversion_bypassed() && rate_needs_conversion(rate)) {
    if (g_player.converter.input_rate != rate) {
      // A new stream, or a change of rate in mid-stream: what was converted
      // at the old rate is played out first.
      if (!pcm_end_stream()) return PCM_NOT_PACED;
      rate_converter_start(g_player.converter, rate);
    }
    if (!queue_converted(left, mono ? nullptr : right, count)) return PCM_NOT_PACED;
  } else {
    // A change to 44.1 kHz in mid-stream plays out what was converted first.
    if (!pcm_end_stream() || !queue_unconverted(left, mono, count)) return PCM_NOT_PACED;
  }
  return count;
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
  ++g_player.pcm_blocks;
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
