// Every rate at its own pitch and length, and tracks that follow each other
// without a gap: real lame-made files played through the whole player, as
// the channel hears them (tests/fixtures/make_rate_fixtures.sh and
// make_gapless_fixtures.sh make the files).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "playback/rate_converter.h"
#include "playback/stream_tags.h"
#include "test_support.h"

namespace {

using sim::milliseconds;
using sim::seconds;

class Gapless : public test::LoadedBoard {
 protected:
  size_t blocks() { return board.audio().blocks(g_player.audio_channel).size(); }

  // Left samples of every frame that reached the channel since
  // `blocks_before` blocks had been played, up to the last that is not
  // silent: the track's samples, without the silence that pads its last
  // block.
  std::vector<int16_t> left_heard(size_t blocks_before) {
    std::vector<int16_t> out;
    const auto& played = board.audio().blocks(g_player.audio_channel);
    for (size_t b = blocks_before; b < played.size(); ++b) {
      for (size_t i = 0; i < played[b].samples.size(); i += 2) out.push_back(played[b].samples[i]);
    }
    while (!out.empty() && out.back() == 0) out.pop_back();
    return out;
  }

  // Once the player is idle: the frames heard since `blocks_before` blocks
  // had been played are `expected`, all of them sent. Nothing is left
  // behind in the half being filled; the last block is padded with silence
  // and no block more is sent. A track may end on a zero sample or two (a
  // zero crossing), so the last sound lies within two frames of the end.
  void expect_heard(size_t blocks_before, int64_t expected, const std::string& what) {
    EXPECT_EQ(g_player.pcm_cursor, g_player.pcm_half * PCM_HALF_BYTES) << what << ": samples never sent";
    const auto sent = static_cast<int64_t>(blocks() - blocks_before) * PCM_BLOCK_FRAMES;
    EXPECT_EQ(sent, (expected + PCM_BLOCK_FRAMES - 1) / PCM_BLOCK_FRAMES * PCM_BLOCK_FRAMES) << what;
    const auto heard = static_cast<int64_t>(left_heard(blocks_before).size());
    EXPECT_LE(heard, expected) << what;
    EXPECT_GE(heard, expected - 2) << what;
  }

  void play_folder(const char* folder, int32_t mode) {
    board.run_in_thread(sim::ThreadMode::KERNEL, [&] { player_play_folder(folder, nullptr, 0, -1, mode, 0); });
  }
};

// Sign changes of the left channel in frames [from, to) of interleaved stereo.
int crossings(const std::vector<int16_t>& pcm, size_t from, size_t to) {
  int n = 0;
  for (size_t f = from; f + 1 < to; ++f) {
    if ((pcm[2 * f] < 0) != (pcm[2 * f + 2] < 0)) ++n;
  }
  return n;
}

// The quietest 5 ms (RMS of the left channel) in frames [from, to), as a
// share of the loudest: a gap or a dropout brings it near 0, a steady tone
// keeps it near 1.
double quietest_share(const std::vector<int16_t>& pcm, size_t from, size_t to) {
  constexpr size_t WINDOW = 220;
  double lowest = 1e300;
  double highest = 0;
  for (size_t f = from; f + WINDOW <= to; f += WINDOW / 4) {
    double sum = 0;
    for (size_t k = f; k < f + WINDOW; ++k) sum += static_cast<double>(pcm[2 * k]) * pcm[2 * k];
    const double rms = std::sqrt(sum / WINDOW);
    lowest = std::min(lowest, rms);
    highest = std::max(highest, rms);
  }
  return highest > 0 ? lowest / highest : 0;
}

// How far the left channel in frames [from, to) strays from a sine of
// `hz`: a sine satisfies x[n-1] + x[n+1] = 2 cos(w) x[n], so the largest
// residual is coding noise on a clean tone, and jumps to thousands at a
// seam where samples were dropped or inserted.
double largest_jump(const std::vector<int16_t>& pcm, size_t from, size_t to, double hz) {
  const double twice_cos = 2 * std::cos(2 * M_PI * hz / 44100);
  double largest = 0;
  for (size_t f = from + 1; f + 1 < to; ++f) {
    largest = std::max(largest, std::abs(pcm[2 * f - 2] + pcm[2 * f + 2] - twice_cos * pcm[2 * f]));
  }
  return largest;
}

// A 1 kHz tone of 0.4 s, encoded by lame at each rate with its tag: at
// 44.1 kHz it plays for exactly as many samples as were encoded, at the
// same pitch whatever the file's rate.
TEST_F(Gapless, EveryRatePlaysAtItsPitchAndLength) {
  for (int32_t rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}) {
    const std::string name = "tone_1k_" + std::to_string(rate) + ".mp3";
    board.card().add_file("ms0:/" + name, test::fixture("rates/" + name));
    const size_t before = blocks();
    const size_t first_sample = played_samples().size() / 2;
    request_file("ms0:/" + name, VORNAX_MODE_ONCE);
    board.run_for(seconds(1));
    ASSERT_EQ(g_player.active, 0) << rate;
    EXPECT_EQ(converted_length(rate * 2 / 5, rate), 17640) << rate;  // 0.4 s at 44.1 kHz
    expect_heard(before, 17640, name);
    // 1 kHz: two sign changes a millisecond, away from the tone's edges.
    const auto pcm = played_samples();
    const size_t from = first_sample + 2000;
    const size_t to = first_sample + 14000;
    EXPECT_NEAR(crossings(pcm, from, to), 2000.0 * (to - from) / 44100, 3) << rate;
  }
}

// lame's files, gaplessly trimmed, against the counts mpg123 gives for them
// (the samples given to lame wherever lame wrote its tag), converted: every
// sample reaches the channel, the last ones in a block padded with silence.
TEST_F(Gapless, TaggedFilesPlayExactlyTheirEncodedSamples) {
  struct Case {
    const char* file;
    int32_t rate;
    int64_t samples;  // mpg123, gapless, at the file's rate
  } cases[] = {
      {"cbr_44k_stereo.mp3", 44100, 30001}, {"cbr_44k_stereo_tagged.mp3", 44100, 30001},
      {"abr_44k_mono.mp3", 44100, 22222},   {"vbr_48k_stereo.mp3", 48000, 33333},
      {"abr_48k_mono.mp3", 48000, 24001},   {"vbr_22k_mono.mp3", 22050, 15555},
      {"abr_22k_stereo.mp3", 22050, 17777}, {"vbr_8k_stereo.mp3", 8000, 7777},
      {"cbr_8k_mono.mp3", 8000, 10368},  // no room for a tag: every decoded sample
      // Shorter than one block of the channel, or a little longer: heard whole.
      {"short_44k_stereo.mp3", 44100, 500}, {"short_48k_mono.mp3", 48000, 901},
      {"short_16k_mono.mp3", 16000, 701},   {"short_22k_stereo.mp3", 22050, 1501},
  };
  for (const Case& c : cases) {
    board.card().add_file(std::string("ms0:/") + c.file, test::fixture(std::string("gapless/") + c.file));
    const size_t before = blocks();
    request_file(std::string("ms0:/") + c.file, VORNAX_MODE_ONCE);
    board.run_for(seconds(2));
    ASSERT_EQ(g_player.active, 0) << c.file;
    expect_heard(before, converted_length(c.samples, c.rate), c.file);
  }
}

// Two files cut from one continuous tone, as a folder: the second goes on
// in the half the first left partly filled, so the whole tone is heard
// without a dip, and exactly as long as it was.
TEST_F(Gapless, TwoHalvesOfOneToneFollowWithoutAGap) {
  board.card().add_file("ms0:/HALVES/1.mp3", test::fixture("rates/halves_1.mp3"));
  board.card().add_file("ms0:/HALVES/2.mp3", test::fixture("rates/halves_2.mp3"));
  const size_t before = blocks();
  play_folder("ms0:/HALVES/", VORNAX_MODE_ONCE);
  board.run_for(seconds(2));
  ASSERT_EQ(g_player.active, 0);
  EXPECT_EQ(board.trace().count("sceIoOpen"), 2u);
  expect_heard(before, 44100, "both halves");
  const auto pcm = played_samples();
  const size_t played = 44100;
  // Past the tone's start and up to its end; the cut is at 20000.
  EXPECT_GT(quietest_share(pcm, 1000, played), 0.9);
  EXPECT_NEAR(crossings(pcm, 1000, played), 2000.0 * (played - 1000) / 44100, 3);
  EXPECT_LT(largest_jump(pcm, 1000, played, 1000), 2000);  // about 70 here; a cut half 15000
}

// A single file with repeat whose tone is a whole number of periods: each
// pass follows the one before at once, with no seam and no reopen, at
// 48 kHz through one converter that runs on across the loops.
TEST_F(Gapless, ARepeatingFileLoopsWithoutASeam) {
  board.card().add_file("ms0:/loop.mp3", test::fixture("rates/loop_1k_48k.mp3"));
  request_file("ms0:/loop.mp3", VORNAX_MODE_REPEAT);
  board.run_for(seconds(1.2));  // more than four passes of 0.25 s
  EXPECT_EQ(g_player.playing, 1);
  EXPECT_EQ(board.card().opens_of("ms0:/loop.mp3"), 1);
  const auto pcm = played_samples();
  const size_t played = pcm.size() / 2;
  ASSERT_GT(played, 4u * 11025);
  EXPECT_GT(quietest_share(pcm, 1000, played), 0.9);
  EXPECT_NEAR(crossings(pcm, 1000, played), 2000.0 * (played - 1000) / 44100, 3);
  EXPECT_LT(largest_jump(pcm, 1000, played, 1000), 2000);  // about 400 here; a dropped half 16000
}

// The frames of one rate in a stream of Layer III frames, walked by their headers.
int64_t samples_at(const std::vector<uint8_t>& file, int32_t rate) {
  int64_t samples = 0;
  FrameHeader h{};
  for (size_t at = 0; at + 4 <= file.size(); at += static_cast<size_t>(h.frame_bytes)) {
    if (!read_frame_header(file.data() + at, static_cast<int32_t>(file.size() - at), h)) {
      ADD_FAILURE() << "no frame at " << at;
      break;
    }
    if (h.sample_rate == rate) samples += h.samples_per_frame;
  }
  return samples;
}

// A 48 kHz encode of 1 kHz followed in the same file by a 22.05 kHz encode
// of 2 kHz (no tags: every decoded sample plays): each part at its pitch,
// each converted to its exact length.
TEST_F(Gapless, ARateChangeInMidFileKeepsEachPartsPitchAndLength) {
  const auto file = test::fixture("rates/rate_change_48k_22k.mp3");
  board.card().add_file("ms0:/change.mp3", file);
  request_file("ms0:/change.mp3", VORNAX_MODE_ONCE);
  board.run_for(seconds(2));
  ASSERT_EQ(g_player.active, 0);
  const int64_t first = converted_length(samples_at(file, 48000), 48000);
  expect_heard(0, first + converted_length(samples_at(file, 22050), 22050), "both parts");
  const auto pcm = played_samples();
  const size_t part = static_cast<size_t>(first);
  EXPECT_NEAR(crossings(pcm, 4000, part - 2000), 2000.0 * (part - 6000) / 44100, 3);
  EXPECT_NEAR(crossings(pcm, part + 4000, part + 14000), 4000.0 * 10000 / 44100, 3);
}

// The same audio behind a 3 KiB ID3v2 tag (a picture of 0xFF bytes, a false
// frame sync if ever decoded) and before APE and ID3v1 tags: the same
// samples, handed to the channel as soon after the open, but for the card's
// time to read the tag's bytes with the head (0.5 us a byte: 1.5 ms).
TEST_F(Gapless, ATaggedFileStartsAsSoonAsItsTwinAndSoundsTheSame) {
  struct Heard {
    std::vector<int16_t> samples;
    int64_t first_block_after_open_us = 0;
  } heard[2];
  const char* files[2] = {"cbr_44k_stereo.mp3", "cbr_44k_stereo_tagged.mp3"};
  for (int i = 0; i < 2; ++i) {
    board.card().add_file(std::string("ms0:/") + files[i], test::fixture(std::string("gapless/") + files[i]));
    board.trace().clear();
    const size_t before = played_samples().size();
    request_file(std::string("ms0:/") + files[i], VORNAX_MODE_ONCE);
    board.run_for(seconds(1.5));
    ASSERT_EQ(g_player.active, 0) << files[i];
    const auto pcm = played_samples();
    heard[i].samples.assign(pcm.begin() + static_cast<ptrdiff_t>(before), pcm.end());
    heard[i].first_block_after_open_us = board.trace().calls("sceAudioOutputPannedBlocking")[0]->t_us -
                                         board.trace().calls("sceIoOpen")[0]->t_us;
  }
  EXPECT_EQ(heard[1].samples, heard[0].samples);
  EXPECT_NEAR(heard[1].first_block_after_open_us, heard[0].first_block_after_open_us, 2000);
  // Every block that holds the track's samples, the last padded with silence.
  EXPECT_EQ(heard[0].samples.size() / 2, (30001u + PCM_BLOCK_FRAMES - 1) / PCM_BLOCK_FRAMES * PCM_BLOCK_FRAMES);
}

// A file whose tag trims away every sample it decodes (here: the tag and
// the first frame of a longer encode, which is all encoder delay)
// plays nothing; repeating, it must not go round for ever without a block
// to pace it, but end as a file with nothing to decode does.
TEST_F(Gapless, ARepeatingFileTrimmedToNothingEnds) {
  const auto whole = test::fixture("gapless/vbr_8k_stereo.mp3");
  InfoFrame info{};
  ASSERT_TRUE(read_info_frame(whole.data(), static_cast<int32_t>(whole.size()), info));
  size_t end = static_cast<size_t>(info.frame_bytes);
  FrameHeader first{};
  ASSERT_TRUE(read_frame_header(whole.data() + end, static_cast<int32_t>(whole.size() - end), first));
  end += static_cast<size_t>(first.frame_bytes);
  ASSERT_LT(first.samples_per_frame, info.encoder_delay + DECODER_DELAY);
  board.card().add_file("ms0:/delay.mp3", std::vector<uint8_t>(whole.begin(), whole.begin() + end));
  request_file("ms0:/delay.mp3", VORNAX_MODE_REPEAT);
  board.run_for(milliseconds(500));
  EXPECT_EQ(g_player.active, 0);
  EXPECT_EQ(g_player.playing, 0);
  EXPECT_EQ(blocks(), 0u);
}

// A start offset plays from there: nothing is trimmed at the start (the
// track's start is not there), but the encoder's padding at the end is, as
// the tag read at the file's start says; an offset inside the ID3v2 tag or
// the information frame starts at the first audio frame.
TEST_F(Gapless, AStartOffsetTrimsOnlyTheEnd) {
  const auto file = test::fixture("gapless/cbr_44k_stereo_tagged.mp3");
  const int32_t tag = id3v2_size(file.data(), static_cast<int32_t>(file.size()));
  InfoFrame info{};
  ASSERT_TRUE(read_info_frame(file.data() + tag, static_cast<int32_t>(file.size()) - tag, info));
  ASSERT_TRUE(info.lame);
  const int64_t encoded = 30001;
  board.card().add_file("ms0:/t.mp3", file);
  auto play = [&](int32_t offset) {
    const size_t before = blocks();
    request_file("ms0:/t.mp3", VORNAX_MODE_ONCE, offset);
    board.run_for(seconds(1.5));
    EXPECT_EQ(g_player.active, 0) << offset;
    return left_heard(before);
  };
  const auto whole = play(0);
  ASSERT_EQ(static_cast<int64_t>(whole.size()), encoded);
  const int64_t untrimmed_start = encoded + info.encoder_delay + DECODER_DELAY;
  struct Case {
    int32_t offset;
    const char* where;
  } cases[] = {{100, "in the ID3v2 tag"}, {tag + 20, "in the information frame"}};
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int64_t>(play(c.offset).size()), untrimmed_start) << c.where;
  }
  // From inside the second audio frame: the same last samples as from the
  // start, the padding (1150 samples here) left out.
  const auto later = play(tag + info.frame_bytes + 600);
  ASSERT_GT(later.size(), 5000u);
  ASSERT_LT(later.size(), whole.size());
  EXPECT_TRUE(std::equal(later.end() - 5000, later.end(), whole.end() - 5000));
}

// An ID3v2.3 tag of `bytes` bytes in all: one picture frame of 0xFF bytes
// (a false frame sync if ever decoded), as cover art is.
std::vector<uint8_t> id3v2_tag(size_t bytes) {
  const size_t body = bytes - 10;
  const size_t frame = body - 10;
  std::vector<uint8_t> tag = {'I', 'D', '3', 3, 0, 0};
  for (int shift : {21, 14, 7, 0}) tag.push_back(static_cast<uint8_t>((body >> shift) & 0x7F));
  tag.insert(tag.end(), {'A', 'P', 'I', 'C'});
  for (int shift : {24, 16, 8, 0}) tag.push_back(static_cast<uint8_t>((frame >> shift) & 0xFF));
  tag.insert(tag.end(), {0, 0});
  tag.resize(bytes, 0xFF);
  return tag;
}

std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The encoder's information frame is the first frame of the stream,
// wherever the tags before it end: after padding bytes that follow a tag,
// or after a second tag. It is found there and not played; the file sounds
// as the bare stream does.
TEST_F(Gapless, TheInformationFrameIsFoundPastPaddingAndASecondTag) {
  const auto bare = test::fixture("gapless/cbr_44k_stereo.mp3");
  const std::vector<uint8_t> padding(700, 0);
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"bare", bare},
      {"padding after the tag", joined({id3v2_tag(400), padding, bare})},
      {"a second tag", joined({id3v2_tag(400), id3v2_tag(300), bare})},
      {"a large tag, padding, a second tag", joined({id3v2_tag(9000), padding, id3v2_tag(300), bare})},
      {"more padding than the first read", joined({id3v2_tag(400), std::vector<uint8_t>(9000, 0), bare})},
  };
  std::vector<int16_t> first;
  for (const Case& c : cases) {
    board.card().add_file("ms0:/t.mp3", c.file);
    const size_t before = blocks();
    request_file("ms0:/t.mp3", VORNAX_MODE_ONCE);
    board.run_for(seconds(1.5));
    ASSERT_EQ(g_player.active, 0) << c.what;
    expect_heard(before, 30001, c.what);
    const auto heard = left_heard(before);
    if (first.empty()) first = heard;
    EXPECT_EQ(heard, first) << c.what;
  }
}

// An album whose tracks carry cover art larger than the first read: each
// track is opened and its head read while the one before plays out its
// final data, one card call a block, so the channel is never late, even
// with the card twice as slow as its usual figures.
TEST_F(Gapless, ATaggedAlbumNeverStarvesTheChannel) {
  const char* files[] = {"cbr_44k_stereo.mp3", "abr_44k_mono.mp3", "vbr_48k_stereo.mp3", "abr_22k_stereo.mp3"};
  int64_t album = 0;
  for (int i = 0; i < 4; ++i) {
    const std::string name = std::string("ms0:/ALBUM/") + static_cast<char>('1' + i) + ".mp3";
    board.card().add_file(name, joined({id3v2_tag(20000), test::fixture(std::string("gapless/") + files[i])}));
  }
  for (int64_t samples : {converted_length(30001, 44100), converted_length(22222, 44100),
                          converted_length(33333, 48000), converted_length(17777, 22050)}) {
    album += samples;
  }
  for (uint32_t factor : {1u, 2u}) {
    const sim::MemoryCard::Latency usual;
    board.card().set_latency({usual.call_us * factor, usual.open_us * factor, usual.byte_ns * factor});
    const size_t before = blocks();
    play_folder("ms0:/ALBUM/", VORNAX_MODE_ONCE);
    board.run_for(seconds(4));
    ASSERT_EQ(g_player.active, 0) << factor;
    EXPECT_EQ(board.card().opens_of("ms0:/ALBUM/4.mp3"), static_cast<int>(factor)) << factor;
    // Late blocks: each starts when the one before it ends, or the channel ran dry.
    const auto& played = board.audio().blocks(g_player.audio_channel);
    int late = 0;
    for (size_t b = before + 1; b < played.size(); ++b) late += played[b].start_sample > played[b - 1].end_sample();
    EXPECT_EQ(late, 0) << "card latency x" << factor;
    expect_heard(before, album, "the album");
  }
}

}  // namespace
