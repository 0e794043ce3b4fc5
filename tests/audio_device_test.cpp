#include "sim/audio/audio_device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/records.h"
#include "sim/audio/wav_writer.h"
#include "sim/errors.h"

namespace sim {
namespace {

constexpr int32_t FRAMES = 1024;

// The kernel time at the start of a sample.
constexpr Ticks at(int64_t sample) { return sample * TICKS_PER_SAMPLE; }

std::vector<int16_t> stereo_block(int16_t left, int16_t right, int frames = FRAMES) {
  std::vector<int16_t> block;
  for (int i = 0; i < frames; ++i) {
    block.push_back(left);
    block.push_back(right);
  }
  return block;
}

TEST(AudioDevice, ReserveChecksChannelSizeFormatAndOwnership) {
  struct Case {
    int32_t channel, sample_count, format, expected;
  };
  const Case cases[] = {
      {7, FRAMES, AUDIO_FORMAT_STEREO, 7},
      {AUDIO_CHANNEL_ANY, FRAMES, AUDIO_FORMAT_STEREO, 1},  // 0 held elsewhere
      {2, FRAMES, AUDIO_FORMAT_STEREO, ERROR_AUDIO_CHANNEL_BUSY},
      {0, FRAMES, AUDIO_FORMAT_STEREO, ERROR_AUDIO_CHANNEL_BUSY},
      {8, FRAMES, AUDIO_FORMAT_STEREO, ERROR_AUDIO_CHANNEL},
      {-2, FRAMES, AUDIO_FORMAT_STEREO, ERROR_AUDIO_CHANNEL},
      {7, 64, AUDIO_FORMAT_MONO, 7},
      {7, 65472, AUDIO_FORMAT_STEREO, 7},
      {7, 0, AUDIO_FORMAT_STEREO, ERROR_AUDIO_BAD_SIZE},
      {7, 65472 + 64, AUDIO_FORMAT_STEREO, ERROR_AUDIO_BAD_SIZE},
      {7, 1000, AUDIO_FORMAT_STEREO, ERROR_AUDIO_BAD_SIZE},
      {7, FRAMES, 1, ERROR_AUDIO_BAD_FORMAT},
  };
  for (const Case& c : cases) {
    AudioDevice device;
    device.hold_for_other_module(0);
    ASSERT_EQ(device.reserve(2, FRAMES, AUDIO_FORMAT_STEREO), 2);
    EXPECT_EQ(device.reserve(c.channel, c.sample_count, c.format), c.expected)
        << "channel " << c.channel << " count " << c.sample_count << " format " << c.format;
    EXPECT_EQ(device.reservations(), c.expected >= 0 ? 2 : 1);
  }
}

TEST(AudioDevice, AnyChannelFailsWhenAllAreTaken) {
  AudioDevice device;
  for (int channel = 0; channel < AUDIO_CHANNELS; channel += 2)
    device.hold_for_other_module(channel);
  for (int channel = 1; channel < AUDIO_CHANNELS; channel += 2) {
    ASSERT_EQ(device.reserve(AUDIO_CHANNEL_ANY, FRAMES, AUDIO_FORMAT_STEREO), channel);
  }
  EXPECT_EQ(device.reserve(AUDIO_CHANNEL_ANY, FRAMES, AUDIO_FORMAT_STEREO), ERROR_AUDIO_NO_CHANNEL);
}

TEST(AudioDevice, OutputRejectsBadCallsWithoutPlaying) {
  struct Case {
    int32_t channel, left, right;
    bool null_block;
    int32_t expected;
  };
  const Case cases[] = {
      {8, AUDIO_VOLUME_MAX, AUDIO_VOLUME_MAX, false, ERROR_AUDIO_CHANNEL},
      {1, AUDIO_VOLUME_MAX, AUDIO_VOLUME_MAX, false, ERROR_AUDIO_NOT_RESERVED},
      {0, -1, AUDIO_VOLUME_MAX, false, ERROR_AUDIO_BAD_VOLUME},
      {0, AUDIO_VOLUME_MAX, 0x10000, false, ERROR_AUDIO_BAD_VOLUME},
      {0, AUDIO_VOLUME_MAX, AUDIO_VOLUME_MAX, true, ERROR_ILLEGAL_ARGUMENT},
  };
  AudioDevice device;
  ASSERT_EQ(device.reserve(0, FRAMES, AUDIO_FORMAT_STEREO), 0);
  auto block = stereo_block(1, 1);
  for (const Case& c : cases) {
    OutputResult r = device.output_panned(c.channel, c.left, c.right,
                                          c.null_block ? nullptr : block.data(), at(50));
    EXPECT_EQ(r.result, c.expected) << "channel " << c.channel;
    EXPECT_FALSE(r.waits);
  }
  EXPECT_EQ(device.blocks_played(), 0);
  EXPECT_EQ(device.end_sample(), 0);
}

TEST(AudioDevice, BlocksPlayBackToBackAndEachCallWaitsForThePreviousEnd) {
  AudioDevice device;
  ASSERT_EQ(device.reserve(AUDIO_CHANNEL_ANY, FRAMES, AUDIO_FORMAT_STEREO), 0);
  auto block = stereo_block(5, -5);
  const int64_t first_start = 100;
  OutputResult first =
      device.output_panned(0, AUDIO_VOLUME_MAX, AUDIO_VOLUME_MAX, block.data(), at(first_start));
  EXPECT_EQ(first.result, 0);
  EXPECT_FALSE(first.waits);  // idle: the block starts at the call
  EXPECT_EQ(first.start_sample, first_start);

  // A caller woken at each start refills and calls again at once; a call in
  // the middle of a block starts nothing earlier.
  int64_t now = first_start + 300;
  const int blocks = 6;
  for (int n = 1; n < blocks; ++n) {
    OutputResult r =
        device.output_panned(0, AUDIO_VOLUME_MAX, AUDIO_VOLUME_MAX, block.data(), at(now));
    EXPECT_TRUE(r.waits);
    EXPECT_EQ(r.start_sample, first_start + n * FRAMES);
    now = r.start_sample;
  }
  EXPECT_EQ(device.end_sample(), first_start + blocks * FRAMES);
  EXPECT_EQ(device.blocks_played(), blocks);
  EXPECT_EQ(device.underruns(0), 0);
}

TEST(AudioDevice, UnderrunIsAGapBetweenBlocksOfOneReservation) {
  AudioDevice device;
  ASSERT_EQ(device.reserve(3, FRAMES, AUDIO_FORMAT_STEREO), 3);
  auto block = stereo_block(0, 0);
  auto play = [&](int64_t now) { return device.output_panned(3, 0, 0, block.data(), at(now)); };

  EXPECT_EQ(play(500).start_sample, 500);     // a late first block is no underrun
  OutputResult on_time = play(500 + FRAMES);  // called exactly at the end: seamless
  EXPECT_FALSE(on_time.waits);
  EXPECT_EQ(device.underruns(3), 0);

  OutputResult late = play(500 + 2 * FRAMES + 1);
  EXPECT_FALSE(late.waits);
  EXPECT_EQ(late.start_sample, 500 + 2 * FRAMES + 1);
  EXPECT_EQ(device.underruns(3), 1);

  ASSERT_EQ(device.release(3), 0);
  ASSERT_EQ(device.reserve(3, FRAMES, AUDIO_FORMAT_STEREO), 3);
  play(100000);
  EXPECT_EQ(device.underruns(3), 1);
}

// Calls are timed to the tick, not rounded to samples: one made inside the
// last sample of the playing block waits for its end, or its caller would
// refill a block still being read; one made inside a sample of silence
// starts its block on the next whole sample and returns at once.
TEST(AudioDevice, ACallInsideTheLastSampleWaitsForIt) {
  struct Case {
    Ticks call;
    bool waits;
    int64_t start;
    int underruns;
  };
  const Case cases[] = {
      {at(FRAMES - 1), true, FRAMES, 0},
      {at(FRAMES) - 1, true, FRAMES, 0},
      {at(FRAMES), false, FRAMES, 0},
      {at(FRAMES) + 1, false, FRAMES + 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    AudioDevice device;
    ASSERT_EQ(device.reserve(0, FRAMES, AUDIO_FORMAT_STEREO), 0);
    auto block = stereo_block(1, 1);
    device.output_panned(0, AUDIO_VOLUME_MAX, AUDIO_VOLUME_MAX, block.data(), at(0));
    const OutputResult r =
        device.output_panned(0, AUDIO_VOLUME_MAX, AUDIO_VOLUME_MAX, block.data(), c.call);
    EXPECT_EQ(r.waits, c.waits);
    EXPECT_EQ(r.start_sample, c.start);
    EXPECT_EQ(device.underruns(0), c.underruns);
  }
}

TEST(AudioDevice, UnityGainPassesSamplesThroughBitForBit) {
  AudioDevice device;
  ASSERT_EQ(device.reserve(0, 64, AUDIO_FORMAT_STEREO), 0);
  std::vector<int16_t> block;
  for (int i = 0; i < 128; ++i)
    block.push_back(static_cast<int16_t>(i * 7919));  // wraps: all sorts
  block[0] = -32768;
  block[1] = 32767;
  std::vector<int16_t> expected(4, 0);  // two frames of silence before the block
  expected.insert(expected.end(), block.begin(), block.end());
  expected.resize(expected.size() + 6, 0);  // three frames after it

  device.output_panned(0, AUDIO_VOLUME_MAX, AUDIO_VOLUME_MAX, block.data(), at(10));
  block.assign(block.size(), 0);  // the device copied at the call
  std::vector<int16_t> mixed = device.mix(8, 10 + 64 + 3);
  EXPECT_EQ(mixed, expected);
}

TEST(AudioDevice, MixScalesEachChannelBySideAndClipsTheSum) {
  struct Case {
    int16_t sample_a;
    int32_t volume_a;
    int16_t sample_b;
    int32_t volume_b;
    int16_t expected;
  };
  const Case cases[] = {
      {1000, 0x4000, 0, 0, 500},                 // half level
      {-3, 0x4000, 0, 0, -2},                    // scaling floors
      {1000, 0xFFFF, 0, 0, 1999},                // above unity boosts
      {20000, 0x8000, 20000, 0x8000, 32767},     // the sum clips high
      {-20000, 0x8000, -20000, 0x8000, -32768},  // and low
      {30000, 0xFFFF, -30000, 0xFFFF, 0},        // clipping happens after the sum
      {12345, 0, 0, 0, 0},                       // volume 0 is silence
  };
  for (const Case& c : cases) {
    AudioDevice device;
    ASSERT_EQ(device.reserve(0, 64, AUDIO_FORMAT_STEREO), 0);
    ASSERT_EQ(device.reserve(1, 64, AUDIO_FORMAT_STEREO), 1);
    auto a = stereo_block(c.sample_a, 7, 64);
    auto b = stereo_block(c.sample_b, 7, 64);
    // Each channel's volume goes on its left side only; the right proves sides are separate.
    device.output_panned(0, c.volume_a, AUDIO_VOLUME_MAX, a.data(), at(0));
    device.output_panned(1, c.volume_b, 0, b.data(), at(0));
    std::vector<int16_t> mixed = device.mix(63, 64);
    EXPECT_EQ(mixed, (std::vector<int16_t>{c.expected, 7}))
        << c.sample_a << "@" << c.volume_a << " + " << c.sample_b << "@" << c.volume_b;
  }
}

TEST(AudioDevice, MonoBlocksAreHeardOnBothSides) {
  AudioDevice device;
  ASSERT_EQ(device.reserve(0, 64, AUDIO_FORMAT_MONO), 0);
  std::vector<int16_t> block(64);
  for (int i = 0; i < 64; ++i) block[i] = static_cast<int16_t>(i * 100 - 3000);
  OutputResult r = device.output_panned(0, AUDIO_VOLUME_MAX, AUDIO_VOLUME_MAX, block.data(), at(0));
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(device.end_sample(), 64);  // one int16 per frame, not per sample
  const std::vector<int16_t>& captured = device.blocks(0).at(0).samples;
  ASSERT_EQ(captured.size(), 128u);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(captured[2 * i], block[i]);
    EXPECT_EQ(captured[2 * i + 1], block[i]);
  }
}

TEST(AudioDevice, ReleasedChannelPlaysOutItsLastBlock) {
  AudioDevice device;
  ASSERT_EQ(device.reserve(4, FRAMES, AUDIO_FORMAT_STEREO), 4);
  auto block = stereo_block(9, 9);
  device.output_panned(4, AUDIO_VOLUME_MAX, AUDIO_VOLUME_MAX, block.data(), at(0));
  EXPECT_EQ(device.release(4), 0);
  EXPECT_FALSE(device.is_reserved(4));
  EXPECT_EQ(device.release(4), ERROR_AUDIO_NOT_RESERVED);
  EXPECT_EQ(device.output_panned(4, 0, 0, block.data(), at(10)).result, ERROR_AUDIO_NOT_RESERVED);
  EXPECT_EQ(device.mix(FRAMES - 1, FRAMES + 1), (std::vector<int16_t>{9, 9, 0, 0}));

  // The block given before the release still occupies the channel.
  ASSERT_EQ(device.reserve(4, FRAMES, AUDIO_FORMAT_STEREO), 4);
  OutputResult r =
      device.output_panned(4, AUDIO_VOLUME_MAX, AUDIO_VOLUME_MAX, block.data(), at(10));
  EXPECT_TRUE(r.waits);
  EXPECT_EQ(r.start_sample, FRAMES);
}

TEST(AudioDevice, DiscardingKeepsTimingButNotSound) {
  AudioDevice device;
  device.set_discard_samples(true);
  ASSERT_EQ(device.reserve(0, FRAMES, AUDIO_FORMAT_STEREO), 0);
  auto block = stereo_block(100, 100);
  for (int n = 0; n < 3; ++n)
    device.output_panned(0, AUDIO_VOLUME_MAX, AUDIO_VOLUME_MAX, block.data(), at(0));
  EXPECT_EQ(device.blocks_played(), 3);
  EXPECT_EQ(device.end_sample(), 3 * FRAMES);
  ASSERT_EQ(device.blocks(0).size(), 3u);
  EXPECT_EQ(device.blocks(0)[2].start_sample, 2 * FRAMES);
  EXPECT_EQ(device.mix(0, 2), (std::vector<int16_t>{0, 0, 0, 0}));
}

// What a long run lets go of: blocks that ended at or before the mark. The
// stretch after it mixes as before, the block playing across the mark stays,
// and the counts and underruns are not rewritten.
TEST(AudioDevice, ForgettingOldBlocksKeepsTheRest) {
  AudioDevice device;
  ASSERT_EQ(device.reserve(0, FRAMES, AUDIO_FORMAT_STEREO), 0);
  for (int16_t n = 1; n <= 3; ++n) {
    auto block = stereo_block(n, n);
    device.output_panned(0, AUDIO_VOLUME_MAX, AUDIO_VOLUME_MAX, block.data(), at(0));
  }
  auto late = stereo_block(4, 4);
  const Ticks after_a_gap = at(5 * FRAMES);
  device.output_panned(0, AUDIO_VOLUME_MAX, AUDIO_VOLUME_MAX, late.data(), after_a_gap);
  const std::vector<int16_t> before = device.mix(2 * FRAMES - 1, 6 * FRAMES);

  device.forget_blocks_before(2 * FRAMES - 1);  // the second block is still playing there
  ASSERT_EQ(device.blocks(0).size(), 3u);
  EXPECT_EQ(device.blocks(0).front().start_sample, FRAMES);
  EXPECT_EQ(device.mix(2 * FRAMES - 1, 6 * FRAMES), before);

  device.forget_blocks_before(6 * FRAMES);
  EXPECT_TRUE(device.blocks(0).empty());
  EXPECT_EQ(device.blocks_played(), 4);
  EXPECT_EQ(device.underruns(0), 1);
  EXPECT_EQ(device.end_sample(), 6 * FRAMES);
  // The next block still follows the last one given.
  EXPECT_TRUE(
      device.output_panned(0, AUDIO_VOLUME_MAX, AUDIO_VOLUME_MAX, late.data(), after_a_gap).waits);
}

TEST(AudioDevice, ABlockWrittenBeforeItHasPlayedOutIsReported) {
  AudioDevice device;
  ASSERT_EQ(device.reserve(0, 64, AUDIO_FORMAT_STEREO), 0);
  auto half_a = stereo_block(1, 1, 64), half_b = stereo_block(2, 2, 64);
  auto play = [&](std::vector<int16_t>& half) {
    return device.output_panned(0, AUDIO_VOLUME_MAX, AUDIO_VOLUME_MAX, half.data(), at(0));
  };
  const OutputResult a = play(half_a);
  const OutputResult b = play(half_b);
  ASSERT_NE(a.watch, 0u);
  EXPECT_EQ(a.end_sample, 64);
  EXPECT_EQ(b.end_sample, 128);
  EXPECT_TRUE(device.block_untouched(0, a.watch));  // a played out as given
  half_a[0] = 3;                                    // refilled once it has played: fine
  half_b[5] = 9;                                    // b still plays
  EXPECT_FALSE(device.block_untouched(0, b.watch));
  EXPECT_TRUE(device.block_untouched(0, b.watch)) << "each watch is settled once";
  EXPECT_EQ(device.touched_while_playing(0), 1);
  // A released channel reads nothing more.
  const OutputResult c = play(half_a);
  half_a[0] = 4;
  ASSERT_EQ(device.release(0), 0);
  EXPECT_TRUE(device.block_untouched(0, c.watch));
  // Unwatched, as a host caller with short-lived buffers may ask.
  device.set_verify_untouched(false);
  ASSERT_EQ(device.reserve(0, 64, AUDIO_FORMAT_STEREO), 0);
  EXPECT_EQ(play(half_a).watch, 0u);
}

TEST(WavWriter, WritesACanonicalLittleEndianHeader) {
  auto path = std::filesystem::path(::testing::TempDir()) / "audio_device_test.wav";
  ASSERT_TRUE(write_wav(path, {0x0102, -2, 32767, -32768}, 22050));
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  const std::vector<uint8_t> expected = {
      'R',  'I',  'F',  'F',  44,   0,    0,    0,   'W', 'A', 'V', 'E',  //
      'f',  'm',  't',  ' ',  16,   0,    0,    0,   1,   0,   2,   0,    // PCM, stereo
      0x22, 0x56, 0,    0,    0x88, 0x58, 1,    0,   4,   0,   16,  0,    // 22050 Hz, 88200 B/s
      'd',  'a',  't',  'a',  8,    0,    0,    0,                        //
      0x02, 0x01, 0xFE, 0xFF, 0xFF, 0x7F, 0x00, 0x80};
  EXPECT_EQ(bytes, expected);
  EXPECT_FALSE(write_wav(path, {1, 2, 3}));  // half a frame
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace sim
