// Tags at a track's start and end, the information frame, and the gapless
// arithmetic, on lame-made files against mpg123's gapless sample counts
// (tests/fixtures/make_gapless_fixtures.sh makes the files and prints them).
#include <gtest/gtest.h>
#include <mad.h>

#include <cstring>
#include <string>
#include <vector>

#include "playback/stream_tags.h"
#include "test_support.h"

namespace {

std::vector<uint8_t> gapless_fixture(const std::string& name) { return test::fixture("gapless/" + name); }

// What the player will do with a file: skip the tags at both ends, leave
// the information frame out, decode the rest with libmad and trim.
struct Decoded {
  int64_t samples = 0;  // per channel, before trimming
  bool has_info = false;
  InfoFrame info{};
  int32_t rate = 0;
};

Decoded decode(const std::vector<uint8_t>& file) {
  Decoded d;
  const int32_t size = static_cast<int32_t>(file.size());
  const int32_t start = id3v2_size(file.data(), size);
  const int32_t tail_length = std::min(size, TRAILING_TAG_READ_BYTES);
  const int32_t end = size - trailing_tag_bytes(file.data() + size - tail_length, tail_length, size);
  int32_t audio = start;
  d.has_info = read_info_frame(file.data() + start, end - start, d.info);
  if (d.has_info) audio += d.info.frame_bytes;
  std::vector<uint8_t> data(file.begin() + audio, file.begin() + end);
  data.resize(data.size() + MAD_BUFFER_GUARD, 0);
  mad_stream stream;
  mad_frame frame;
  mad_stream_init(&stream);
  mad_frame_init(&frame);
  mad_stream_buffer(&stream, data.data(), data.size());
  for (;;) {
    if (mad_frame_decode(&frame, &stream) == 0) {
      d.samples += 32 * MAD_NSBSAMPLES(&frame.header);
      d.rate = static_cast<int32_t>(frame.header.samplerate);
    } else if (!MAD_RECOVERABLE(stream.error)) {
      break;
    }
  }
  mad_frame_finish(&frame);
  mad_stream_finish(&stream);
  return d;
}

// Every lame-made file decodes, once trimmed, to exactly mpg123's count,
// which is the number of samples given to lame.
TEST(StreamTags, TrimmedLengthsEqualMpg123s) {
  struct Case {
    const char* file;
    int32_t rate;
    int64_t mpg123;  // gapless samples per channel
    bool lame_tag;
  };
  const Case cases[] = {
      {"cbr_44k_stereo.mp3", 44100, 30001, true},  {"cbr_44k_stereo_tagged.mp3", 44100, 30001, true},
      {"vbr_48k_stereo.mp3", 48000, 33333, true},  {"vbr_22k_mono.mp3", 22050, 15555, true},
      {"vbr_8k_stereo.mp3", 8000, 7777, true},     {"abr_44k_mono.mp3", 44100, 22222, true},
      {"abr_22k_stereo.mp3", 22050, 17777, true},  {"abr_48k_mono.mp3", 48000, 24001, true},
      // 144-byte frames have no room for an information frame: nothing to
      // go by, so every decoded sample is kept, as mpg123 keeps them.
      {"cbr_8k_mono.mp3", 8000, 10368, false},
  };
  for (const Case& c : cases) {
    const Decoded d = decode(gapless_fixture(c.file));
    EXPECT_EQ(d.rate, c.rate) << c.file;
    EXPECT_EQ(d.has_info && d.info.lame, c.lame_tag) << c.file;
    const GaplessTrim trim = gapless_trim(d.has_info ? &d.info : nullptr, true);
    EXPECT_EQ(gapless_length(d.samples, trim), c.mpg123) << c.file;
    if (c.lame_tag) {
      EXPECT_EQ(tagged_length(d.info), c.mpg123) << c.file;
      EXPECT_EQ(d.info.sample_rate, c.rate) << c.file;
      EXPECT_EQ(d.samples, int64_t{d.info.frames} * d.info.samples_per_frame) << c.file;
    }
  }
}

TEST(StreamTags, TagsAroundTheAudio) {
  const std::vector<uint8_t> tagged = gapless_fixture("cbr_44k_stereo_tagged.mp3");
  const std::vector<uint8_t> plain = gapless_fixture("cbr_44k_stereo.mp3");
  const int32_t size = static_cast<int32_t>(tagged.size());
  // 10-byte header, a 10-byte frame header, a 3014-byte picture frame.
  EXPECT_EQ(id3v2_size(tagged.data(), size), 3034);
  // An APE tag with header (32 + 25 + 32 bytes), then ID3v1 (128).
  const uint8_t* tail = tagged.data() + size - TRAILING_TAG_READ_BYTES;
  EXPECT_EQ(trailing_tag_bytes(tail, TRAILING_TAG_READ_BYTES, size), 217);
  EXPECT_EQ(size - 3034 - 217, static_cast<int32_t>(plain.size()));
  // The audio between them is the untagged twin, byte for byte.
  EXPECT_EQ(0, std::memcmp(tagged.data() + 3034, plain.data(), plain.size()));
  // The twin has none.
  const int32_t plain_size = static_cast<int32_t>(plain.size());
  EXPECT_EQ(id3v2_size(plain.data(), plain_size), 0);
  EXPECT_EQ(trailing_tag_bytes(plain.data() + plain_size - TRAILING_TAG_READ_BYTES, TRAILING_TAG_READ_BYTES,
                               plain_size),
            0);
}

TEST(StreamTags, Id3v2HeaderCases) {
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t size;
    const char* what;
  };
  const Case cases[] = {
      // Cover art of hundreds of kilobytes: the declared size, not the buffer's.
      {{'I', 'D', '3', 3, 0, 0, 0x00, 0x12, 0x49, 0x70}, 10 + 304368, "300 KiB picture"},
      {{'I', 'D', '3', 4, 0, 0x10, 0, 0, 0x01, 0x00}, 10 + 128 + 10, "v2.4 with footer"},
      {{'I', 'D', '3', 3, 0, 0x10, 0, 0, 0x01, 0x00}, 10 + 128, "footer flag means nothing before v2.4"},
      {{'I', 'D', '3', 2, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}, 10 + 0x0FFFFFFF, "largest size"},
      {{'I', 'D', '3', 3, 0, 0, 0, 0, 0x80, 0}, 0, "size byte with its top bit set"},
      {{'I', 'D', '3', 5, 0, 0, 0, 0, 1, 0}, 0, "unknown version"},
      {{'I', 'D', '3', 3, 0xFF, 0, 0, 0, 1, 0}, 0, "revision 0xFF"},
      {{'I', 'D', '3', 3, 0, 0, 0, 0, 1}, 0, "shorter than a header"},
      {{'i', 'D', '3', 3, 0, 0, 0, 0, 1, 0}, 0, "not ID3"},
      {{0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0, 0, 0}, 0, "a frame"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(id3v2_size(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), c.size) << c.what;
  }
  EXPECT_EQ(id3v2_size(nullptr, 10), 0);
}

// Trailing tags made in memory after 1000 bytes of stand-in audio.
TEST(StreamTags, TrailingTagCases) {
  auto le32 = [](std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
  };
  auto ape_footer = [&](uint32_t size, bool header) {
    std::vector<uint8_t> v{'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
    le32(v, 2000), le32(v, size), le32(v, 1), le32(v, header ? 0x80000000u : 0);
    v.resize(v.size() + 8, 0);
    return v;
  };
  std::vector<uint8_t> id3v1(128, ' ');
  std::memcpy(id3v1.data(), "TAG", 3);
  const std::vector<uint8_t> appended_id3v2_footer{'3', 'D', 'I', 4, 0, 0x10, 0, 0, 0x01, 0};
  struct Case {
    std::vector<std::vector<uint8_t>> parts;  // after the audio
    int32_t bytes;
    const char* what;
  };
  const Case cases[] = {
      {{}, 0, "none"},
      {{id3v1}, 128, "ID3v1"},
      {{ape_footer(32 + 100, true)}, 100 + 32 + 32, "APE with header"},
      {{ape_footer(32 + 100, false), id3v1}, 100 + 32 + 128, "APE without header, then ID3v1"},
      {{ape_footer(5000, true)}, 0, "APE larger than the file"},
      {{ape_footer(10, false)}, 0, "APE smaller than its footer"},
      {{appended_id3v2_footer}, 128 + 20, "appended ID3v2.4"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file(1000, 0x55);
    for (const auto& part : c.parts) file.insert(file.end(), part.begin(), part.end());
    const int32_t size = static_cast<int32_t>(file.size());
    const int32_t tail_length = std::min(size, TRAILING_TAG_READ_BYTES);
    EXPECT_EQ(trailing_tag_bytes(file.data() + size - tail_length, tail_length, size), c.bytes) << c.what;
  }
  // A file shorter than the bytes read for the tags is all tail.
  std::vector<uint8_t> tiny(id3v1);
  EXPECT_EQ(trailing_tag_bytes(tiny.data(), 128, 128), 128);
  EXPECT_EQ(trailing_tag_bytes(tiny.data() + 1, 127, 127), 0);
}

// The information frame: Xing/Info with and without a LAME tag, VBRI,
// and frames that are none of these.
TEST(StreamTags, InformationFrameCases) {
  const std::vector<uint8_t> cbr = gapless_fixture("cbr_44k_stereo.mp3");
  InfoFrame info{};
  ASSERT_TRUE(read_info_frame(cbr.data(), static_cast<int32_t>(cbr.size()), info));
  EXPECT_EQ(info.frame_bytes, 417);  // 128 kbit/s at 44.1 kHz, no padding bit
  EXPECT_EQ(info.frames, 28);
  EXPECT_TRUE(info.lame);
  EXPECT_EQ(info.encoder_delay, 576);
  EXPECT_EQ(info.padding, 1679);  // 28 x 1152 - 576 - 30001

  // The frame after it is audio.
  InfoFrame none{};
  EXPECT_FALSE(read_info_frame(cbr.data() + 417, static_cast<int32_t>(cbr.size()) - 417, none));

  // Cut short: the LAME tag cannot be read, the frame is still recognised.
  ASSERT_TRUE(read_info_frame(cbr.data(), 50, info));
  EXPECT_FALSE(info.lame);
  EXPECT_EQ(info.frames, 28);
  EXPECT_EQ(gapless_trim(&info, true).skip, 0);

  // Another encoder's name where LAME's would be: frame known, counts not taken.
  std::vector<uint8_t> other(cbr.begin(), cbr.begin() + 417);
  const size_t lame_at = 4 + 32 + 8 + 4 + 4 + 100 + 4;
  ASSERT_EQ(0, std::memcmp(other.data() + lame_at, "LAME", 4));
  std::memcpy(other.data() + lame_at, "XYZ1", 4);
  ASSERT_TRUE(read_info_frame(other.data(), 417, info));
  EXPECT_FALSE(info.lame);

  // VBRI at its fixed place, 32 bytes after an MPEG-1 header.
  std::vector<uint8_t> vbri(417, 0);
  const uint8_t header[] = {0xFF, 0xFB, 0x90, 0x64};
  std::memcpy(vbri.data(), header, 4);
  std::memcpy(vbri.data() + 36, "VBRI", 4);
  vbri[36 + 17] = 200;  // frames, big-endian at +14
  ASSERT_TRUE(read_info_frame(vbri.data(), 417, info));
  EXPECT_EQ(info.frames, 200);
  EXPECT_FALSE(info.lame);

  // Headers that are not Layer III frames of a known length.
  const uint8_t not_frames[][4] = {
      {0xFF, 0xFB, 0x00, 0x64},  // free format (bit rate 0)
      {0xFF, 0xFB, 0xF0, 0x64},  // bit rate index 15
      {0xFF, 0xFB, 0x9C, 0x64},  // sample rate index 3
      {0xFF, 0xEB, 0x90, 0x64},  // reserved version (01)
      {0xFF, 0xFD, 0x90, 0x64},  // Layer II
      {0x00, 0xFB, 0x90, 0x64},  // no sync
  };
  for (const auto& bytes : not_frames) {
    FrameHeader h;
    EXPECT_FALSE(read_frame_header(bytes, 4, h)) << std::hex << int(bytes[0]) << int(bytes[1]) << int(bytes[2]);
  }
}

TEST(StreamTags, FrameHeaderLengths) {
  struct Case {
    uint8_t bytes[4];
    int32_t rate, samples, frame_bytes, side;
  };
  const Case cases[] = {
      {{0xFF, 0xFB, 0x90, 0x64}, 44100, 1152, 417, 32},  // MPEG-1 128 kbit/s stereo
      {{0xFF, 0xFB, 0x92, 0x64}, 44100, 1152, 418, 32},  // with the padding byte
      {{0xFF, 0xFA, 0x94, 0xC4}, 48000, 1152, 384, 17 + 2},  // mono, with CRC
      {{0xFF, 0xF3, 0x80, 0x64}, 22050, 576, 208, 17},   // MPEG-2 64 kbit/s
      {{0xFF, 0xE3, 0x28, 0xC4}, 8000, 576, 144, 9},     // MPEG-2.5 16 kbit/s mono
  };
  for (const Case& c : cases) {
    FrameHeader h;
    ASSERT_TRUE(read_frame_header(c.bytes, 4, h));
    EXPECT_EQ(h.sample_rate, c.rate);
    EXPECT_EQ(h.samples_per_frame, c.samples);
    EXPECT_EQ(h.frame_bytes, c.frame_bytes);
    EXPECT_EQ(h.side_info_bytes, c.side);
  }
}

TEST(StreamTags, TrimArithmetic) {
  InfoFrame info{417, 44100, 1152, 28, true, 576, 1679};
  struct Case {
    const InfoFrame* info;
    bool from_start;
    int32_t skip, tail;
    const char* what;
  };
  InfoFrame short_padding = info;
  short_padding.padding = 300;
  InfoFrame untagged = info;
  untagged.lame = false;
  const Case cases[] = {
      {&info, true, 576 + 529, 1679 - 529, "from the start"},
      // Started at an offset: the start is not the track's; the end still is.
      {&info, false, 0, 1679 - 529, "from an offset"},
      {&short_padding, true, 576 + 529, 0, "padding within the decoder's delay"},
      {&untagged, true, 0, 0, "no LAME tag"},
      {nullptr, true, 0, 0, "no information frame"},
  };
  for (const Case& c : cases) {
    const GaplessTrim trim = gapless_trim(c.info, c.from_start);
    EXPECT_EQ(trim.skip, c.skip) << c.what;
    EXPECT_EQ(trim.tail, c.tail) << c.what;
  }
  const GaplessTrim trim = gapless_trim(&info, true);
  EXPECT_EQ(gapless_length(28 * 1152, trim), 30001);
  EXPECT_EQ(gapless_length(1000, trim), 0);  // a file cut short inside its delay
  EXPECT_EQ(tagged_length(untagged), -1);
}

}  // namespace

namespace {

// The frames still to come in a file's final data, counted by their
// headers: what tells the player where the encoder's padding starts.
TEST(StreamTags, FrameSamplesCountTheWholeFramesOfAChain) {
  const std::vector<uint8_t> plain = gapless_fixture("cbr_44k_stereo.mp3");
  InfoFrame info{};
  ASSERT_TRUE(read_info_frame(plain.data(), static_cast<int32_t>(plain.size()), info));
  const uint8_t* audio = plain.data() + info.frame_bytes;
  const int32_t bytes = static_cast<int32_t>(plain.size()) - info.frame_bytes;
  struct Case {
    int32_t from, length;
    int64_t samples;
    const char* what;
  } cases[] = {
      {0, bytes, 28 * 1152, "every frame"},
      {0, bytes - 10, 27 * 1152, "the last frame cut short is not counted"},
      {100, bytes - 100, 27 * 1152, "from inside the first frame: from the second on"},
      {0, 0, -1, "nothing to go by"},
  };
  for (const Case& c : cases) EXPECT_EQ(frame_samples(audio + c.from, c.length), c.samples) << c.what;
  const std::vector<uint8_t> zeros(4000, 0);
  EXPECT_EQ(frame_samples(zeros.data(), 4000), -1) << "no frame";
}

}  // namespace
