// The run's audio stream and its sinks: every sink hears the whole mix, in
// order, up to the end of the run, and a failing sink is reported without
// keeping the others from finishing.
#include "sim/audio/audio_stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/records.h"

namespace {

class RecordingSink : public sim::AudioSink {
 public:
  explicit RecordingSink(bool fails = false) : fails_(fails) {}
  void write(const int16_t* interleaved, size_t frames) override {
    samples.insert(samples.end(), interleaved, interleaved + 2 * frames);
  }
  bool finish() override {
    ++finished;
    return !fails_;
  }

  std::vector<int16_t> samples;
  int finished = 0;

 private:
  bool fails_;
};

// Two blocks far apart, so the stream spans more than one mix step and has
// silence between them.
void play_two_blocks(sim::AudioDevice& device) {
  constexpr int32_t FRAMES = 1024;
  ASSERT_EQ(device.reserve(0, FRAMES, AUDIO_FORMAT_STEREO), 0);
  std::vector<int16_t> block(2 * FRAMES);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int16_t>(i % 200 - 100);
  device.output_panned(0, AUDIO_VOLUME_MAX, AUDIO_VOLUME_MAX, block.data(),
                       300 * sim::TICKS_PER_SAMPLE);
  device.output_panned(0, AUDIO_VOLUME_MAX, AUDIO_VOLUME_MAX, block.data(),
                       150000 * sim::TICKS_PER_SAMPLE);
}

TEST(AudioStream, EverySinkGetsTheWholeMixInOrder) {
  sim::AudioDevice device;
  play_two_blocks(device);
  sim::AudioStream stream(device);
  RecordingSink first, second;
  stream.add_sink(&first);
  stream.add_sink(&second);
  // Steps of every size, as the clock moves: small ones are gathered.
  for (int64_t sample : {0, 100, 611, 612, 5000, 140000}) stream.advance_to(sample);
  constexpr int64_t END = 200000;
  ASSERT_TRUE(stream.finish(END));

  const std::vector<int16_t> expected = device.mix(0, END);
  EXPECT_EQ(first.samples, expected);
  EXPECT_EQ(second.samples, expected);
  EXPECT_EQ(first.finished, 1);
  EXPECT_EQ(second.finished, 1);
  EXPECT_EQ(stream.frames_written(), END);
}

TEST(AudioStream, AFailingSinkFailsTheStreamAndTheOthersStillFinish) {
  sim::AudioDevice device;
  play_two_blocks(device);
  sim::AudioStream stream(device);
  RecordingSink failing(true), healthy;
  stream.add_sink(&failing);
  stream.add_sink(&healthy);
  EXPECT_FALSE(stream.finish(4096));
  EXPECT_EQ(healthy.finished, 1);
  EXPECT_EQ(healthy.samples.size(), 2u * 4096);
}

}  // namespace
