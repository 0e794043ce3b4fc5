#include "playback/stream_tags.h"

namespace {

// Layer III bit rates in kbit/s by index, MPEG-1 and MPEG-2/2.5.
constexpr int16_t BITRATES_V1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr int16_t BITRATES_V2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
// Sample rates of MPEG-1 by index; MPEG-2 halves them, MPEG-2.5 quarters them.
constexpr int32_t RATES_V1[3] = {44100, 48000, 32000};

uint32_t big_endian(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

uint32_t little_endian(const unsigned char* p) {
  return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[1]) << 8 | p[0];
}

// Four 7-bit bytes, high first; -1 when a byte has its top bit set.
int32_t syncsafe(const unsigned char* p) {
  if ((p[0] | p[1] | p[2] | p[3]) & 0x80) return -1;
  return p[0] << 21 | p[1] << 14 | p[2] << 7 | p[3];
}

// A byte loop, not memcmp: the console's C library gives the module only
// the few functions it imports.
bool starts_with(const unsigned char* p, const char* text) {
  for (; *text != '\0'; ++p, ++text) {
    if (*p != static_cast<unsigned char>(*text)) return false;
  }
  return true;
}

// An ID3v2 header or footer ("ID3" or "3DI"): version 2..4, a revision
// that is not 0xFF, a syncsafe size. Returns the whole tag's bytes or 0.
int32_t id3v2_block(const unsigned char* p, const char* magic) {
  if (!starts_with(p, magic) || p[3] < 2 || p[3] > 4 || p[4] == 0xFF) return 0;
  const int32_t body = syncsafe(p + 6);
  if (body < 0) return 0;
  // Only version 4 has a footer; its flag (0x10) adds 10 bytes.
  const int32_t footer = p[3] == 4 && (p[5] & 0x10) ? ID3V2_HEADER_BYTES : 0;
  return ID3V2_HEADER_BYTES + body + footer;
}


}  // namespace

int32_t id3v2_size(const unsigned char* bytes, int32_t length) {
  if (bytes == nullptr || length < ID3V2_HEADER_BYTES) return 0;
  return id3v2_block(bytes, "ID3");
}

bool read_frame_header(const unsigned char* p, int32_t length, FrameHeader& h) {
  if (p == nullptr || length < 4) return false;
  const uint32_t word = big_endian(p);
  if ((word >> 21) != 0x7FF) return false;  // 11 sync bits
  const uint32_t version = (word >> 19) & 3;  // 0: MPEG-2.5, 2: MPEG-2, 3: MPEG-1
  const uint32_t layer = (word >> 17) & 3;    // 1: Layer III
  const uint32_t bitrate_index = (word >> 12) & 15;
  const uint32_t rate_index = (word >> 10) & 3;
  if (version == 1 || layer != 1 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3) return false;
  const bool mpeg1 = version == 3;
  h.sample_rate = RATES_V1[rate_index] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  h.samples_per_frame = mpeg1 ? 1152 : 576;
  const int32_t kbps = (mpeg1 ? BITRATES_V1 : BITRATES_V2)[bitrate_index];
  const int32_t padding = (word >> 9) & 1;
  h.frame_bytes = (mpeg1 ? 144000 : 72000) * kbps / h.sample_rate + padding;
  h.mono = ((word >> 6) & 3) == 3;
  const int32_t crc = (word >> 16) & 1 ? 0 : 2;  // the protection bit 0 means a CRC follows
  h.side_info_bytes = crc + (mpeg1 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17));
  return true;
}

namespace {

// The chain of frames from `bytes`, as frame_samples counts it; -1 when a
// link is not a frame header.
int64_t chain_samples(const unsigned char* bytes, int32_t length) {
  int64_t samples = 0;
  FrameHeader h;
  for (int32_t at = 0; at < length; at += h.frame_bytes) {
    if (!read_frame_header(bytes + at, length - at, h)) return -1;
    if (h.frame_bytes > length - at) break;
    samples += h.samples_per_frame;
  }
  return samples;
}

// 320 kbit/s at 32 kHz, with its padding byte.
constexpr int32_t LARGEST_FRAME_BYTES = 1441;

}  // namespace

int64_t frame_samples(const unsigned char* bytes, int32_t length) {
  // The data may start inside a frame the decoder has stepped past.
  for (int32_t start = 0; start < length && start < LARGEST_FRAME_BYTES; ++start) {
    if (bytes[start] != 0xFF) continue;
    const int64_t samples = chain_samples(bytes + start, length - start);
    if (samples >= 0) return samples;
  }
  return -1;
}

namespace {

// An MPEG audio frame header of any layer: the sync, a version, a layer, a
// bit rate and a sample rate that are not reserved.
bool any_frame_header(const unsigned char* p) {
  const uint32_t word = big_endian(p);
  return (word >> 21) == 0x7FF && ((word >> 19) & 3) != 1 && ((word >> 17) & 3) != 0 &&
         ((word >> 12) & 15) != 15 && ((word >> 10) & 3) != 3;
}

// A frame starts at `p`: a header, and for Layer III the next frame's sync
// where it lies within the `length` bytes there are.
bool frame_starts(const unsigned char* p, int32_t length) {
  if (!any_frame_header(p)) return false;
  FrameHeader h;
  if (!read_frame_header(p, length, h)) return true;  // Layers I and II: their header is enough
  if (h.frame_bytes + 2 > length) return true;
  return p[h.frame_bytes] == 0xFF && (p[h.frame_bytes + 1] & 0xE0) == 0xE0;
}

}  // namespace

StreamStart find_stream_start(const unsigned char* window, int32_t window_at, int32_t length, int32_t from,
                              int32_t file_size) {
  const int32_t window_end = window_at + length;
  const bool file_ends = window_end >= file_size;
  StreamStart start{StreamStart::NONE, -1, from};
  int32_t at = from;
  while (at < file_size) {
    if (at < window_at || (at + ID3V2_HEADER_BYTES > window_end && !file_ends)) {
      return {StreamStart::MORE, at, start.tags_end};
    }
    const int32_t tag = at < window_end ? id3v2_size(window + (at - window_at), window_end - at) : 0;
    if (tag <= 0) break;
    at += tag;
    start.tags_end = at;
  }
  for (; at + 4 <= window_end && at + 4 <= file_size; ++at) {
    if (window[at - window_at] == 0xFF && frame_starts(window + (at - window_at), window_end - at)) {
      return {StreamStart::FOUND, at, start.tags_end};
    }
  }
  // The last 3 bytes may begin a header the window cuts.
  if (!file_ends && at < file_size) return {StreamStart::MORE, at, start.tags_end};
  return start;
}

bool read_info_frame(const unsigned char* p, int32_t length, InfoFrame& info) {
  FrameHeader h;
  if (!read_frame_header(p, length, h)) return false;
  // The frame's own bytes are all it may describe itself with.
  const int32_t end = length < h.frame_bytes ? length : h.frame_bytes;
  info = InfoFrame{h.frame_bytes, h.sample_rate, h.samples_per_frame, -1, false, 0, 0};

  // VBRI: always 32 bytes after the header; recognised, its counts not used.
  constexpr int32_t VBRI_AT = 4 + 32;
  if (end >= VBRI_AT + 18 && starts_with(p + VBRI_AT, "VBRI")) {
    info.frames = static_cast<int32_t>(big_endian(p + VBRI_AT + 14) & 0x7FFFFFFF);
    return true;
  }

  int32_t at = 4 + h.side_info_bytes;
  if (end < at + 8 || !(starts_with(p + at, "Xing") || starts_with(p + at, "Info"))) return false;
  const uint32_t flags = big_endian(p + at + 4);
  at += 8;
  if (flags & 1) {  // frame count
    if (end < at + 4) return true;
    info.frames = static_cast<int32_t>(big_endian(p + at) & 0x7FFFFFFF);
    at += 4;
  }
  if (flags & 2) at += 4;    // byte count
  if (flags & 4) at += 100;  // seek table
  if (flags & 8) at += 4;    // quality
  // The LAME tag: a 9-byte encoder name, then 12 bytes of settings, then
  // 12 bits of delay and 12 of padding. Other encoders that write the same
  // layout name themselves "Lavf" or "Lavc".
  if (end < at + 24) return true;
  if (!(starts_with(p + at, "LAME") || starts_with(p + at, "Lavf") || starts_with(p + at, "Lavc") ||
        starts_with(p + at, "L3.99"))) {
    return true;
  }
  const unsigned char* counts = p + at + 21;
  info.lame = true;
  info.encoder_delay = counts[0] << 4 | counts[1] >> 4;
  info.padding = (counts[1] & 0x0F) << 8 | counts[2];
  return true;
}

int32_t trailing_tag_bytes(const unsigned char* tail, int32_t tail_length, int32_t file_size) {
  if (tail == nullptr || tail_length <= 0 || file_size < tail_length) return 0;
  // `end` counts back from the file's end over the tags found so far.
  int32_t end = 0;
  auto at = [&](int32_t bytes_before_end) { return tail + tail_length - bytes_before_end; };
  if (tail_length >= 128 && starts_with(at(128), "TAG")) end = 128;
  if (end + 32 <= tail_length && starts_with(at(end + 32), "APETAGEX")) {
    const unsigned char* footer = at(end + 32);
    const uint32_t size = little_endian(footer + 12);          // items and footer
    const bool header = (little_endian(footer + 20) >> 31) != 0;  // a 32-byte header before them
    const uint64_t whole = static_cast<uint64_t>(size) + (header ? 32 : 0);
    if (size >= 32 && whole <= static_cast<uint64_t>(file_size - end)) end += static_cast<int32_t>(whole);
  } else if (end + ID3V2_HEADER_BYTES <= tail_length) {
    const int32_t whole = id3v2_block(at(end + ID3V2_HEADER_BYTES), "3DI");
    if (whole > 0 && whole <= file_size - end) end += whole;
  }
  return end;
}

GaplessTrim gapless_trim(const InfoFrame* info, bool from_start) {
  GaplessTrim trim{0, 0};
  if (info == nullptr || !info->lame) return trim;
  if (from_start) trim.skip = info->encoder_delay + DECODER_DELAY;
  if (info->padding > DECODER_DELAY) trim.tail = info->padding - DECODER_DELAY;
  return trim;
}

int64_t gapless_length(int64_t decoded, const GaplessTrim& trim) {
  const int64_t kept = decoded - trim.skip - trim.tail;
  return kept > 0 ? kept : 0;
}

int64_t tagged_length(const InfoFrame& info) {
  if (!info.lame || info.frames < 0) return -1;
  const int64_t length = static_cast<int64_t>(info.frames) * info.samples_per_frame - info.encoder_delay - info.padding;
  return length > 0 ? length : 0;
}
