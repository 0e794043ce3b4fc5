// PCM output: decoded frames to signed 16-bit stereo blocks on one audio
// channel. All of it runs in the player thread.
//
// The double buffer, two blocks of PCM_BLOCK_FRAMES frames back to back:
//
//   pcm_buffer: [ half 0: 1024 x (L,R) | half 1: 1024 x (L,R) ]
//                 ^ filling               ^ playing (owned by the hardware
//                                           until the next output call returns)
#pragma once

#include <mad.h>
#include <stdint.h>

// Reserves channel 7, or any free channel when 7 is taken. Once per module life.
void pcm_reserve_channel();
// Gives the channel back if one was reserved; at the teardown.
void pcm_release_channel();

// libmad's fixed point (28 fraction bits) to a 16-bit sample: truncated, not
// rounded; at or above +1.0 gives 32767, at or below -1.0 gives -32767.
int pcm_scale_sample(mad_fixed_t sample);

// A change a person or a caller asked for (a play request, a skip, a
// stop): the next samples start at the beginning of the half being filled,
// never in the block handed over last, which the channel may still be
// playing. What the half held, and what the rate converter held, is dropped.
void pcm_reset();

// The samples of the track about to be decoded: the first `skip` decoded
// samples (per channel) are dropped, then `keep` are played (-1: all the
// rest). A track that follows the one before without a change asked for
// calls only this, so its samples go on in the same half, through the same
// converter when the rate is the same: nothing dropped, nothing inserted.
void pcm_start_track(int32_t skip, int32_t keep);

// The end of the track is in sight: `samples` more decoded samples end it,
// and its last `tail` of them are the encoder's padding, not played.
void pcm_trim_end(int64_t samples, int32_t tail);

// Nothing follows the samples queued so far: the rate converter gives out
// what it still holds (full halves are played). The partly filled half is
// left as it is. False when a block could not be paced (see pcm_play_block).
bool pcm_end_stream();

// Nothing follows without a pause: everything queued is heard. What the
// rate converter holds goes out, then the partly filled half, padded with
// silence, so the next samples start a half of their own. Nothing to play
// plays nothing. False when a block could not be paced.
bool pcm_play_out();

// What pcm_output_frame returns when a block could not be paced: the thread
// must end.
constexpr int32_t PCM_NOT_PACED = -1;

// Synthesises the frame just decoded and queues the track's samples of it,
// at 44.1 kHz, converted from the frame's own rate where it differs, playing
// each half the moment it fills (a frame of 1152 samples can fill a half and
// spill into the other). May block in the audio output call. Returns the
// track's samples it queued: 0 for a frame trimmed away whole, or
// PCM_NOT_PACED.
int32_t pcm_output_frame();

// Plays the full half at the current volume and starts filling the other.
// A failed output waits one block's time instead; false when that wait
// failed too, and nothing paces the thread any more.
bool pcm_play_block();

// Channel volume for a volume in percent: 100 is full level (0x8000). Values
// outside 0..100 are limited to 0..0x8000 and never overflow.
int32_t pcm_channel_volume(int32_t percent);
