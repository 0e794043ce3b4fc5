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

// Starts a track at the beginning of the half being filled, dropping
// whatever a previous track left there. Never half the block handed over
// last, which may still be playing.
void pcm_reset();

// Synthesises the frame just decoded and queues its samples, playing each
// half the moment it fills (a frame of 1152 samples can fill a half and spill
// into the other). May block in the audio output call. False when a block
// could not be paced (see pcm_play_block): the thread must end.
bool pcm_output_frame();

// Plays the full half at the current volume and starts filling the other.
// A failed output waits one block's time instead; false when that wait
// failed too, and nothing paces the thread any more.
bool pcm_play_block();

// Channel volume for a volume in percent: 100 is full level (0x8000). Values
// outside 0..100 are limited to 0..0x8000 and never overflow.
int32_t pcm_channel_volume(int32_t percent);
