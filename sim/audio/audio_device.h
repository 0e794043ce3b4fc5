// The console's audio hardware: eight output channels mixed into one stereo
// stream at 44100 frames a second.
//
// The device is a plain object with no clock of its own. Blocks start on
// whole samples (frames) counted since the simulation began; every output
// call is told the kernel time at which it was made, to the tick, because a
// call made inside a sample must not be taken for one made at its end. The
// device only decides when a block starts and whether the caller must wait;
// the kernel does the waiting. Every block played is captured, so tests can
// examine what was heard and when.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <vector>

#include "sim/kernel/clock.h"

namespace sim {

constexpr int AUDIO_CHANNELS = 8;
constexpr int AUDIO_RATE = 44100;
constexpr int32_t AUDIO_FORMAT_MONO = 0x10;  // stereo is AUDIO_FORMAT_STEREO (0)
constexpr int32_t AUDIO_SAMPLE_COUNT_MIN = 64;
constexpr int32_t AUDIO_SAMPLE_COUNT_MAX = 65472;
constexpr int32_t AUDIO_SAMPLE_COUNT_STEP = 64;
constexpr int32_t AUDIO_VOLUME_LIMIT = 0xFFFF;  // 0x8000 is unity gain

struct OutputResult {
  int32_t result;        // 0, or a negative error
  bool waits;            // the caller must block until start_sample
  int64_t start_sample;  // when the block starts; the sample at or after the call on failure
  int64_t end_sample = 0;  // when the block has played out
  uint64_t watch = 0;      // the block's watch (see block_untouched), 0 when not watched
};

struct CapturedBlock {
  int64_t start_sample;
  int32_t left_volume, right_volume;
  int32_t frames;                // kept even when sample data is discarded
  std::vector<int16_t> samples;  // interleaved L R; empty when discarded
  int64_t end_sample() const { return start_sample + frames; }
};

class AudioDevice {
 public:
  // Channel 0..7, or -1 for the lowest free one. Returns the channel or an
  // ERROR_AUDIO_* code. The block length in frames is sample_count.
  int32_t reserve(int32_t channel, int32_t sample_count, int32_t format);
  // A block still playing plays out: it was captured when it was given.
  int32_t release(int32_t channel);

  // A blocking output call made at time `now`. A channel still playing a
  // block, however little of it is left, starts the new one when it ends, and
  // the caller waits exactly until then; an idle channel starts it at the
  // first sample at or after `now` and the caller goes on at once. The block
  // is copied at the call.
  OutputResult output_panned(int32_t channel, int32_t left_volume, int32_t right_volume,
                             const void* block, Ticks now);

  // Fault injection: another module owns the channel, so reserving it fails
  // and -1 passes over it.
  void hold_for_other_module(int32_t channel);

  // The double-buffering rule. The console's hardware reads a block while
  // it plays, so the caller must leave it untouched until it has played out
  // (which is when the next output call on the channel returns). The device
  // copies what it plays at the call, so a write would go unheard here: it
  // watches each block instead. On by default; the output call's `watch`
  // names the copy, and block_untouched, called when the block has played
  // out (at end_sample), compares the block's memory with it, once. A
  // released channel's watches end with the release.
  void set_verify_untouched(bool on) { verify_untouched_ = on; }
  bool block_untouched(int32_t channel, uint64_t watch);
  int touched_while_playing(int32_t channel) const;

  // Capture. Channel arguments must be 0..7.
  bool is_reserved(int32_t channel) const;
  int reservations() const { return reservations_; }
  const std::vector<CapturedBlock>& blocks(int32_t channel) const;
  int underruns(int32_t channel) const;
  int64_t end_sample() const;
  int64_t blocks_played() const { return blocks_played_; }

  // Interleaved stereo of samples [from, to): every channel scaled by its
  // volumes, summed and clipped. Silence where nothing plays or where the
  // sample data was discarded.
  std::vector<int16_t> mix(int64_t from, int64_t to) const;

  // Long runs keep only the timing of each block, not its samples.
  void set_discard_samples(bool on) { discard_samples_ = on; }
  // Long runs also let go of the blocks that ended at or before `sample`
  // once nobody will mix or examine them again; counts and underruns stay.
  void forget_blocks_before(int64_t sample);

 private:
  struct Channel {
    bool reserved = false;
    bool held_elsewhere = false;
    int32_t frames = 0;
    int32_t format = 0;
    bool played_since_reserve = false;  // a gap before the first block is no underrun
    int64_t end = 0;                    // end of the last block given
    int underruns = 0;
    std::vector<CapturedBlock> blocks;
    struct Watch {
      uint64_t id;
      const void* block;
      std::vector<uint8_t> copy;  // the block as it was given
    };
    std::vector<Watch> watches;  // blocks given and not yet played out
    int touched_while_playing = 0;
  };

  static bool valid_channel(int32_t channel) { return channel >= 0 && channel < AUDIO_CHANNELS; }
  static size_t block_bytes(const Channel& channel);

  std::array<Channel, AUDIO_CHANNELS> channels_;
  int reservations_ = 0;
  int64_t blocks_played_ = 0;
  bool discard_samples_ = false;
  bool verify_untouched_ = true;
  uint64_t next_watch_ = 1;
};

}  // namespace sim
