// The ISO/IEC 11172-4 compliance streams played through the player thread,
// compared with their reference decoding at the stream's own rate: the
// decoder's output as the player hands it on, before the rate converter.
// A 44.1 kHz stream passes the converter by, so the whole pipeline plays
// exactly those samples. The streams live beside the
// project (../shared/vectors) and are never copied into it; without them the
// test skips.
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "test_support.h"

namespace {

const std::string VECTORS = std::string(VORNAX_SOURCE_DIR) + "/../shared/vectors/";

struct Stream {
  const char* name;
  int channels;              // of the reference PCM
  int rate;                  // Hz
  bool known_decoder_fault;  // libmad 0.15.1b decodes it wrongly
};

// Names the stream in test listings (the default would print its raw bytes).
void PrintTo(const Stream& s, std::ostream* os) { *os << s.name; }

struct Comparison {
  size_t samples = 0;
  int max_difference = 0;
  double rms = 0;
  double psnr_db = 0;
  size_t far_off = 0;  // samples more than 1 LSB away
};

Comparison compare(const std::vector<int16_t>& played, const std::vector<uint8_t>& reference,
                   int channels) {
  Comparison c;
  const size_t frames = std::min(played.size() / 2, reference.size() / 2 / channels);
  double sum_squares = 0;
  for (size_t f = 0; f < frames; ++f) {
    for (int ch = 0; ch < channels; ++ch) {
      const size_t at = (f * channels + ch) * 2;
      const auto ref = static_cast<int16_t>(reference[at] | (reference[at + 1] << 8));
      const int diff = std::abs(played[f * 2 + ch] - ref);
      c.max_difference = std::max(c.max_difference, diff);
      if (diff > 1) ++c.far_off;
      sum_squares += static_cast<double>(diff) * diff;
      ++c.samples;
    }
  }
  c.rms = c.samples > 0 ? std::sqrt(sum_squares / c.samples) : 0;
  c.psnr_db = c.rms > 0 ? 20 * std::log10(32767.0 / c.rms) : 999;
  return c;
}

// What the channel hears of a stream played once to its end on a console
// of its own (a long stream twice on one console would run into the
// control thread's automatic start). `own_rate`: frames go out at the
// stream's rate, unconverted.
std::vector<int16_t> heard(const std::vector<uint8_t>& stream, bool own_rate, double seconds) {
  sim::Board board;
  board.set_clock_seconds(1);
  board.card().add_file("ms0:/stream.mp3", stream);
  board.loader().load();
  board.run_for(sim::milliseconds(20));
  board.bypass_rate_conversion(own_rate);
  board.run_in_thread(sim::ThreadMode::KERNEL, [] { player_play_file("ms0:/stream.mp3", 1, 0); });
  board.run_for(sim::seconds(seconds));
  EXPECT_EQ(g_player.active, 0) << "still playing";
  EXPECT_TRUE(board.faults().empty());
  std::vector<int16_t> out;
  for (const sim::CapturedBlock& b : board.audio().blocks(g_player.audio_channel)) {
    out.insert(out.end(), b.samples.begin(), b.samples.end());
  }
  return out;
}

class Conformance : public ::testing::TestWithParam<Stream> {};

TEST_P(Conformance, MatchesTheReferenceDecoding) {
  const Stream s = GetParam();
  if (!std::filesystem::exists(VECTORS + s.name + ".bit")) {
    GTEST_SKIP() << "the compliance streams are not beside the project (" << VECTORS << ")";
  }
  const auto reference = test::read_file(VECTORS + s.name + ".pcm");
  const auto stream = test::read_file(VECTORS + s.name + ".bit");
  const double seconds = 1.0 + reference.size() / 2.0 / s.channels / s.rate;
  const std::vector<int16_t> own_rate = heard(stream, true, seconds);
  const std::vector<int16_t> pipeline = heard(stream, false, seconds);
  if (s.rate == 44100) {
    EXPECT_EQ(pipeline, own_rate) << "a 44.1 kHz stream is played bit for bit as decoded";
  } else {
    // Converted: as long as the stream at 44.1 kHz, to within the half left unplayed at the end.
    EXPECT_NEAR(static_cast<double>(pipeline.size()), own_rate.size() * 44100.0 / s.rate, 2 * 1024 * 2);
  }

  // The last block is padded with silence past the stream's last sample,
  // where a reference that runs longer goes on: the silent frames of that
  // block are not compared.
  std::vector<int16_t> decoded = own_rate;
  for (int f = 0; f < 1024 && decoded.size() >= 2 && decoded.back() == 0 && decoded[decoded.size() - 2] == 0;
       ++f) {
    decoded.resize(decoded.size() - 2);
  }
  const Comparison c = compare(decoded, reference, s.channels);
  std::printf("%-12s %7zu samples compared: max %d LSB, rms %.3f LSB, PSNR %.1f dB, %zu beyond 1 LSB\n",
              s.name, c.samples, c.max_difference, c.rms, c.psnr_db, c.far_off);
  // Some references run longer than their stream decodes: the samples both
  // have are compared, at least ten blocks of them.
  EXPECT_GE(c.samples, 10u * 1024 * s.channels);
  if (s.known_decoder_fault) {
    // libmad 0.15.1b mis-decodes some Huffman tables of this stream (about 3%
    // of samples far off, where another decoder matches the reference): a
    // limitation of the decoder, recorded rather than hidden by a loose bound.
    EXPECT_GT(c.far_off, 0u) << "the decoder no longer has its known fault: tighten this case";
    return;
  }
  // The console's arithmetic (libmad's FPM_MIPS with OPT_SPEED and its sums
  // by multiply-accumulate, which every build uses) keeps the high word of
  // each lone product: at most 2 LSB from the reference where the 64-bit
  // products gave 1.
  EXPECT_LE(c.max_difference, 2);
  EXPECT_LT(c.rms, 1.0);
  EXPECT_GT(c.psnr_db, 92.3);
}

INSTANTIATE_TEST_SUITE_P(Streams, Conformance,
                         ::testing::Values(Stream{"l1-fl8", 2, 44100, false},
                                           Stream{"l2-fl10", 2, 32000, false},
                                           Stream{"l3-compl", 1, 48000, false},
                                           Stream{"l3-si_huff", 1, 44100, true}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n) {
                             if (ch == '-') ch = '_';
                           }
                           return n;
                         });

}  // namespace
