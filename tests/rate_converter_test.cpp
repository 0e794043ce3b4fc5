// The rate converter on synthesised tones: quality against the targets
// (SNR, flat pass band, nothing else in the output), exact lengths, and
// output that does not depend on how input and output are portioned or on
// mono being weighed once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "playback/rate_converter.h"

namespace {

constexpr int32_t RATES[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 48000};
constexpr double HALF_SCALE = 0.5;  // -6 dBFS

std::vector<mad_fixed_t> tone(int32_t rate, double frequency, int32_t frames, double amplitude = HALF_SCALE) {
  std::vector<mad_fixed_t> samples(static_cast<size_t>(frames));
  for (int32_t n = 0; n < frames; ++n) {
    // The phase offset keeps a tone at the Nyquist frequency from sampling as zeros.
    const double value = amplitude * std::sin(2 * M_PI * frequency * n / rate + 0.3);
    samples[static_cast<size_t>(n)] = static_cast<mad_fixed_t>(std::lround(value * MAD_F_ONE));
  }
  return samples;
}

// Converts the whole input (mono, or right given) in pushes of `chunk`
// frames and pulls of `room` frames; returns the words. With `mono_frames`
// the first frames are pushed as mono, the rest with `left` on both sides.
std::vector<uint32_t> convert(int32_t rate, const std::vector<mad_fixed_t>& left, int32_t chunk = 1152,
                              int32_t room = 1024, const std::vector<mad_fixed_t>* right = nullptr,
                              int32_t mono_frames = 0) {
  RateConverter converter;
  std::vector<uint32_t> out;
  if (!rate_converter_start(converter, rate)) {
    ADD_FAILURE() << "rate " << rate << " refused";
    return out;
  }
  std::vector<uint32_t> block(static_cast<size_t>(room));
  auto pull_all = [&] {
    for (int32_t made; (made = rate_converter_pull(converter, block.data(), room)) > 0;) {
      out.insert(out.end(), block.begin(), block.begin() + made);
    }
  };
  const int32_t total = static_cast<int32_t>(left.size());
  for (int32_t start = 0; start < total; start += chunk) {
    const int32_t count = std::min(chunk, total - start);
    const mad_fixed_t* other = right != nullptr ? right->data() : mono_frames > 0 ? left.data() : nullptr;
    if (start < mono_frames) other = nullptr;
    int32_t taken = 0;
    while (taken < count) {
      taken += rate_converter_push(converter, left.data() + start + taken,
                                   other != nullptr ? other + start + taken : nullptr, count - taken);
      pull_all();
    }
  }
  rate_converter_flush(converter);
  pull_all();
  return out;
}

double side(uint32_t word, int which) { return static_cast<int16_t>(word >> (16 * which)) / 32768.0; }

struct Measure {
  double gain_db;      // of the tone at its frequency (when below 22.05 kHz)
  double other_db;     // everything else, to the input tone's power
  double snr_db;       // tone to everything else in the output
  double phase_error;  // radians, of the output tone against the input's timing
};

// Least-squares fit of the output at the input tone's frequency, over the
// middle of the output (the filter's start and end transients left out).
Measure measure(int32_t rate, double frequency, int which = 0) {
  const int32_t frames = rate / 2;
  const std::vector<uint32_t> out = convert(rate, tone(rate, frequency, frames));
  EXPECT_EQ(static_cast<int64_t>(out.size()), converted_length(frames, rate));
  const size_t first = out.size() / 8;
  const size_t last = out.size() - out.size() / 8;
  const bool in_band = frequency < OUTPUT_RATE / 2.0;
  double ss = 0, cc = 0, sc = 0, sy = 0, cy = 0;
  for (size_t j = first; j < last; ++j) {
    const double w = 2 * M_PI * frequency * j / OUTPUT_RATE + 0.3;
    const double s = std::sin(w), c = std::cos(w), y = side(out[j], which);
    ss += s * s, cc += c * c, sc += s * c, sy += s * y, cy += c * y;
  }
  double a = 0, b = 0;
  if (in_band) {
    const double det = ss * cc - sc * sc;
    a = (sy * cc - cy * sc) / det;
    b = (cy * ss - sy * sc) / det;
  }
  double residual = 0, signal = 0;
  for (size_t j = first; j < last; ++j) {
    const double w = 2 * M_PI * frequency * j / OUTPUT_RATE + 0.3;
    const double fit = a * std::sin(w) + b * std::cos(w);
    const double e = side(out[j], which) - fit;
    residual += e * e;
    signal += fit * fit;
  }
  const double count = static_cast<double>(last - first);
  const double input_power = HALF_SCALE * HALF_SCALE / 2;
  Measure m{};
  const double amplitude = std::hypot(a, b);
  m.gain_db = 20 * std::log10(std::max(amplitude, 1e-12) / HALF_SCALE);
  m.other_db = 10 * std::log10(std::max(residual / count, 1e-30) / input_power);
  m.snr_db = 10 * std::log10(std::max(signal, 1e-30) / std::max(residual, 1e-30));
  m.phase_error = std::atan2(b, a);
  return m;
}

TEST(RateConverter, TakesEveryMpegRateButTheOutputRate) {
  for (int32_t rate : RATES) EXPECT_TRUE(rate_needs_conversion(rate)) << rate;
  RateConverter converter;
  for (int32_t rate : {44100, 0, -48000, 7999, 48001, 96000}) {
    EXPECT_FALSE(rate_needs_conversion(rate)) << rate;
    EXPECT_FALSE(rate_converter_start(converter, rate)) << rate;
    const mad_fixed_t sample = 1;
    uint32_t word;
    EXPECT_EQ(rate_converter_push(converter, &sample, nullptr, 1), 0);
    EXPECT_EQ(rate_converter_pull(converter, &word, 1), 0);
  }
}

// A -6 dBFS tone, converted and rounded to 16 bits, against the fitted
// tone: 1 kHz at every rate, 10 kHz wherever the input carries it.
TEST(RateConverter, SignalToNoiseAtOneAndTenKilohertz) {
  for (int32_t rate : RATES) {
    for (double frequency : {1000.0, 10000.0}) {
      if (frequency >= rate / 2.0) continue;
      const Measure m = measure(rate, frequency);
      EXPECT_GE(m.snr_db, frequency < 5000 ? 80 : 70) << rate << " Hz, tone " << frequency;
      RecordProperty(std::to_string(rate) + "_" + std::to_string(int(frequency)) + "_snr_db",
                     std::to_string(m.snr_db));
    }
  }
}

// Flat within 0.1 dB up to 0.8 of the lower Nyquist frequency, less than
// 3 dB down at 0.9 of it, and on time: the first output is at the first
// input's time, at every rate.
TEST(RateConverter, FlatPassBandWithoutDelay) {
  for (int32_t rate : RATES) {
    const double nyquist = std::min(rate, OUTPUT_RATE) / 2.0;
    double worst = 0;
    for (double part : {0.05, 0.2, 0.4, 0.6, 0.7, 0.8}) {
      const Measure m = measure(rate, nyquist * part);
      worst = std::max(worst, std::fabs(m.gain_db));
      EXPECT_LE(std::fabs(m.gain_db), 0.1) << rate << " Hz, tone " << nyquist * part;
      EXPECT_LE(std::fabs(m.phase_error), 1e-3) << rate << " Hz, tone " << nyquist * part;
    }
    EXPECT_GE(measure(rate, 0.9 * nyquist).gain_db, -3) << rate;
    RecordProperty(std::to_string(rate) + "_worst_gain_db", std::to_string(worst));
  }
}

// A tone at every 500 Hz up to 0.8 of the lower Nyquist frequency: whatever
// the output holds beside the tone itself (its images, aliases, noise,
// added up) is at least 70 dB below the input tone. At 48 kHz a tone above
// the output's band (23 kHz, folding to 21.1 kHz) is 60 dB down whole.
TEST(RateConverter, NothingElseAboveMinusSeventyDecibels) {
  for (int32_t rate : RATES) {
    double worst = -200;
    const double edge = 0.8 * std::min(rate, OUTPUT_RATE) / 2.0;
    for (double frequency = 500; frequency <= edge; frequency += 500) {
      const Measure m = measure(rate, frequency);
      EXPECT_LE(m.other_db, -70) << rate << " Hz, tone " << frequency;
      worst = std::max(worst, m.other_db);
    }
    RecordProperty(std::to_string(rate) + "_worst_other_db", std::to_string(worst));
  }
  EXPECT_LE(measure(48000, 23000).other_db, -60);
}

// Pushes and pulls of any size give the same samples, as many as the
// input's length at 44.1 kHz, rounded up; mono input plays on both sides.
TEST(RateConverter, OutputDoesNotDependOnPortions) {
  for (int32_t rate : RATES) {
    const std::vector<mad_fixed_t> left = tone(rate, 440, 3001);
    const std::vector<mad_fixed_t> right = tone(rate, 660, 3001);
    const std::vector<uint32_t> whole = convert(rate, left, 3001, 9000, &right);
    EXPECT_EQ(static_cast<int64_t>(whole.size()), converted_length(3001, rate)) << rate;
    EXPECT_EQ(convert(rate, left, 1, 1, &right), whole) << rate;
    EXPECT_EQ(convert(rate, left, 577, 333, &right), whole) << rate;
    // Mono is weighed once and plays on both sides: the same words as a
    // stereo input whose sides are equal, also when it turns stereo later.
    const std::vector<uint32_t> mono = convert(rate, left, 1152, 1024);
    EXPECT_EQ(mono, convert(rate, left, 1152, 1024, &left)) << rate;
    EXPECT_EQ(convert(rate, left, 577, 333, nullptr, 1500), convert(rate, left, 577, 333, &left)) << rate;
  }
}

TEST(RateConverter, ConvertedLengths) {
  EXPECT_EQ(converted_length(48000, 48000), 44100);
  EXPECT_EQ(converted_length(1, 48000), 1);
  EXPECT_EQ(converted_length(1152, 8000), 6351);  // 6350.4
  EXPECT_EQ(converted_length(576, 22050), 1152);
  EXPECT_EQ(converted_length(0, 32000), 0);
  // Hours of audio do not overflow.
  EXPECT_EQ(converted_length(int64_t{48000} * 3600 * 10, 48000), int64_t{44100} * 3600 * 10);
}

// Full-scale input beyond 1.0 (libmad gives up to 8.0) is limited, never
// wrapped round: a square wave of +-7.9 alternating as fast as it can.
TEST(RateConverter, LoudInputIsLimitedNotWrapped) {
  for (int32_t rate : {8000, 48000}) {
    std::vector<mad_fixed_t> loud(2000);
    for (size_t n = 0; n < loud.size(); ++n) loud[n] = (n / 3) % 2 ? 0x7E000000 : -0x7E000000;
    const std::vector<uint32_t> out = convert(rate, loud);
    int peak_positive = 0, peak_negative = 0;
    for (uint32_t word : out) {
      const int value = static_cast<int16_t>(word & 0xFFFF);
      peak_positive = std::max(peak_positive, value);
      peak_negative = std::min(peak_negative, value);
    }
    EXPECT_EQ(peak_positive, 32767) << rate;
    EXPECT_EQ(peak_negative, -32767) << rate;
  }
}

// A stream that changes rate: the converter is flushed and started again;
// each part keeps its length and its pitch.
TEST(RateConverter, FollowsARateChange) {
  RateConverter converter;
  std::vector<uint32_t> out(20000);
  int32_t made = 0;
  const std::vector<mad_fixed_t> first = tone(48000, 1000, 4800);
  const std::vector<mad_fixed_t> second = tone(22050, 1000, 2205);
  for (auto [rate, part] : {std::pair{48000, &first}, std::pair{22050, &second}}) {
    ASSERT_TRUE(rate_converter_start(converter, rate));
    int32_t taken = 0;
    while (taken < static_cast<int32_t>(part->size())) {
      taken += rate_converter_push(converter, part->data() + taken, nullptr, static_cast<int32_t>(part->size()) - taken);
      made += rate_converter_pull(converter, out.data() + made, 20000 - made);
    }
    rate_converter_flush(converter);
    made += rate_converter_pull(converter, out.data() + made, 20000 - made);
  }
  EXPECT_EQ(made, 4410 + 4410);
  // 1 kHz in both parts: 4310 samples at 44.1 kHz hold 97.7 cycles.
  for (int part = 0; part < 2; ++part) {
    int rises = 0;
    for (int j = part * 4410 + 50; j < part * 4410 + 4360; ++j) {
      rises += side(out[j], 0) < 0 && side(out[j + 1], 0) >= 0;
    }
    EXPECT_TRUE(rises == 97 || rises == 98) << "part " << part << ": " << rises;
  }
}

}  // namespace
