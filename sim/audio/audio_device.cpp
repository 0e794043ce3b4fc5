/*
 * Keeps the simulated audio channels: reserve fixes a channel's block length and format,
 * output_panned schedules each block back to back on that channel's sample timeline and captures
 * it, and mix sums the captured blocks into stereo. Each channel's state is shared by these calls:
 * the block length and format set at reserve decide how many bytes an output call copies, and end
 * moves forward with every block. Blocks are appended in start order without overlap, which the
 * binary searches in mix and forget_blocks_before depend on. Watches added at output are checked
 * once by block_untouched and dropped on release.
 */
#include "sim/audio/audio_device.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/records.h"
#include "sim/errors.h"

namespace sim {

namespace {

// A sample count must be a multiple of 64 from 64 to 65472: 1024 passes, 100 fails the step and
// 65536 fails the maximum.
bool valid_sample_count(int32_t count) {
  return count >= AUDIO_SAMPLE_COUNT_MIN && count <= AUDIO_SAMPLE_COUNT_MAX &&
         count % AUDIO_SAMPLE_COUNT_STEP == 0;
}

bool valid_volume(int32_t volume) { return volume >= 0 && volume <= AUDIO_VOLUME_LIMIT; }

}  // namespace

int32_t AudioDevice::reserve(int32_t channel, int32_t sample_count, int32_t format) {
  // Every argument is checked before any channel is looked at, so a bad size on a busy channel
  // reports the size error rather than the busy one.
  if (channel != AUDIO_CHANNEL_ANY && !valid_channel(channel)) return ERROR_AUDIO_CHANNEL;
  if (!valid_sample_count(sample_count)) return ERROR_AUDIO_BAD_SIZE;
  if (format != AUDIO_FORMAT_STEREO && format != AUDIO_FORMAT_MONO) return ERROR_AUDIO_BAD_FORMAT;

  auto is_free = [](const Channel& c) { return !c.reserved && !c.held_elsewhere; };
  if (channel == AUDIO_CHANNEL_ANY) {
    // With AUDIO_CHANNEL_ANY the lowest index that is neither reserved nor held elsewhere wins.
    auto found = std::find_if(channels_.begin(), channels_.end(), is_free);
    if (found == channels_.end()) return ERROR_AUDIO_NO_CHANNEL;
    channel = static_cast<int32_t>(found - channels_.begin());
  } else if (!is_free(channels_[channel])) {
    return ERROR_AUDIO_CHANNEL_BUSY;
  }

  Channel& c = channels_[channel];
  // Only these fields are reset: end, blocks, underruns and touched_while_playing carry over from
  // the previous owner.
  c.reserved = true;
  c.frames = sample_count;
  c.format = format;
  c.played_since_reserve = false;
  ++reservations_;
  return channel;
}

int32_t AudioDevice::release(int32_t channel) {
  if (!valid_channel(channel)) return ERROR_AUDIO_CHANNEL;
  Channel& c = channels_[channel];
  if (!c.reserved) return ERROR_AUDIO_NOT_RESERVED;
  c.reserved = false;
  // The next owner's first block follows whatever gap it likes.
  c.played_since_reserve = false;
  c.watches.clear();
  return 0;
}

size_t AudioDevice::block_bytes(const Channel& channel) {
  size_t per_frame = channel.format == AUDIO_FORMAT_MONO ? sizeof(int16_t) : 2 * sizeof(int16_t);
  return static_cast<size_t>(channel.frames) * per_frame;
}

// Returns true for a bad channel or an unknown id (already checked, or dropped by release), so
// each watch is compared at most once.
bool AudioDevice::block_untouched(int32_t channel, uint64_t watch) {
  if (!valid_channel(channel)) return true;
  Channel& c = channels_[channel];
  auto found = std::find_if(c.watches.begin(), c.watches.end(),
                            [watch](const Channel::Watch& w) { return w.id == watch; });
  if (found == c.watches.end()) return true;  // released meanwhile
  const bool untouched = std::memcmp(found->block, found->copy.data(), found->copy.size()) == 0;
  c.watches.erase(found);
  if (!untouched) ++c.touched_while_playing;
  return untouched;
}

OutputResult AudioDevice::output_panned(int32_t channel, int32_t left_volume, int32_t right_volume,
                                        const void* block, Ticks now) {
  auto failure = [now](int32_t error) {
    return OutputResult{error, false, sample_at_or_after(now)};
  };
  if (!valid_channel(channel)) return failure(ERROR_AUDIO_CHANNEL);
  Channel& c = channels_[channel];
  if (!c.reserved) return failure(ERROR_AUDIO_NOT_RESERVED);
  if (!valid_volume(left_volume) || !valid_volume(right_volume)) {
    return failure(ERROR_AUDIO_BAD_VOLUME);
  }
  if (block == nullptr) return failure(ERROR_ILLEGAL_ARGUMENT);

  // Compared in ticks: a call inside the last sample of the playing block
  // still waits for it, or the caller would refill a block still being read.
  const bool waits = c.end * TICKS_PER_SAMPLE > now;
  // With end at 1000, a call anywhere inside sample 999 starts the block at 1000 and waits. A call
  // at sample 1010 starts it there and, if the channel has played since reserve, counts one
  // underrun.
  const int64_t start = waits ? c.end : sample_at_or_after(now);
  if (c.played_since_reserve && start > c.end) ++c.underruns;

  // Samples are always stored as interleaved stereo, frames times two; a mono source is copied to
  // both sides.
  CapturedBlock captured{start, left_volume, right_volume, c.frames, {}};
  // With discarding on, samples stay empty but frames and start are kept, so timing, counts and
  // end still advance.
  if (!discard_samples_) {
    const auto* source = static_cast<const int16_t*>(block);
    captured.samples.resize(static_cast<size_t>(c.frames) * 2);
    if (c.format == AUDIO_FORMAT_MONO) {
      for (int32_t i = 0; i < c.frames; ++i) {
        captured.samples[2 * i] = source[i];
        captured.samples[2 * i + 1] = source[i];
      }
    } else {
      std::memcpy(captured.samples.data(), source, block_bytes(c));
    }
  }
  c.blocks.push_back(std::move(captured));
  // A block starting at 1000 with 1024 frames moves end to 2024, which is where the next block on
  // this channel will start.
  c.end = start + c.frames;
  c.played_since_reserve = true;
  ++blocks_played_;
  OutputResult result{0, waits, start, c.end, 0};
  if (verify_untouched_) {
    const auto* first = static_cast<const uint8_t*>(block);
    // Ids start at 1, so a watch of 0 in the result always means the block is not watched.
    result.watch = next_watch_++;
    c.watches.push_back({result.watch, block, std::vector<uint8_t>(first, first + block_bytes(c))});
  }
  return result;
}

void AudioDevice::hold_for_other_module(int32_t channel) {
  if (valid_channel(channel)) channels_[channel].held_elsewhere = true;
}

int AudioDevice::touched_while_playing(int32_t channel) const {
  return channels_.at(channel).touched_while_playing;
}

bool AudioDevice::is_reserved(int32_t channel) const { return channels_.at(channel).reserved; }

const std::vector<CapturedBlock>& AudioDevice::blocks(int32_t channel) const {
  return channels_.at(channel).blocks;
}

void AudioDevice::forget_blocks_before(int64_t sample) {
  for (Channel& c : channels_) {
    // A channel's blocks start in order and never overlap.
    auto first_kept =
        std::partition_point(c.blocks.begin(), c.blocks.end(),
                             [sample](const CapturedBlock& b) { return b.end_sample() <= sample; });
    c.blocks.erase(c.blocks.begin(), first_kept);
  }
}

int AudioDevice::underruns(int32_t channel) const { return channels_.at(channel).underruns; }

// The latest end over all channels, or 0 when nothing was ever played.
int64_t AudioDevice::end_sample() const {
  int64_t end = 0;
  for (const Channel& c : channels_) end = std::max(end, c.end);
  return end;
}

std::vector<int16_t> AudioDevice::mix(int64_t from, int64_t to) const {
  if (to <= from) return {};
  const size_t frames = static_cast<size_t>(to - from);
  // Sum exact products and scale once, so unity gain is bit exact and eight
  // loud channels cannot overflow before the clip.
  std::vector<int64_t> sum(frames * 2, 0);
  for (const Channel& c : channels_) {
    // A channel's blocks never overlap and start in order.
    auto first =
        std::partition_point(c.blocks.begin(), c.blocks.end(),
                             [from](const CapturedBlock& b) { return b.end_sample() <= from; });
    for (auto b = first; b != c.blocks.end() && b->start_sample < to; ++b) {
      // A discarded block adds nothing, so its span mixes as silence.
      if (b->samples.empty()) continue;
      int64_t lo = std::max(from, b->start_sample);
      int64_t hi = std::min(to, b->end_sample());
      for (int64_t t = lo; t < hi; ++t) {
        size_t in = static_cast<size_t>(t - b->start_sample) * 2;
        size_t out = static_cast<size_t>(t - from) * 2;
        sum[out] += int64_t{b->samples[in]} * b->left_volume;
        sum[out + 1] += int64_t{b->samples[in + 1]} * b->right_volume;
      }
    }
  }
  std::vector<int16_t> mixed(sum.size());
  for (size_t i = 0; i < sum.size(); ++i) {
    // Dividing by 32768 with a shift floors; C++20 makes that the same on every host.
    mixed[i] = static_cast<int16_t>(std::clamp<int64_t>(sum[i] >> 15, -32768, 32767));
  }
  return mixed;
}

}  // namespace sim
