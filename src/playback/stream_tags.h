// What a track file holds besides audio, read from its bytes: pure
// functions over a buffer, no file access of their own.
//
//   [ID3v2 tag][information frame: Xing/Info (+ LAME tag) or VBRI][audio frames ...][APE tag][ID3v1 tag]
//
// The tags at the start and the end are never handed to the decoder; the
// information frame decodes as a frame of silence and is not played; the
// LAME tag's encoder delay and padding, with the decoder's own delay, say
// how many decoded samples are the track's (gapless_trim).
#pragma once

#include <stdint.h>

// Bytes of an ID3v2 tag header or footer.
constexpr int32_t ID3V2_HEADER_BYTES = 10;
// Bytes from a frame's start that the information frame's fields can
// reach: header, side information, Xing fields with a table, LAME tag.
constexpr int32_t INFO_FRAME_READ_BYTES = 4 + 2 + 32 + 8 + 4 + 4 + 100 + 4 + 36;
// Bytes at a file's end that tell its trailing tags: ID3v1 and an APE footer.
constexpr int32_t TRAILING_TAG_READ_BYTES = 128 + 32;
// libmad's output lags the encoder's input by this many samples.
constexpr int32_t DECODER_DELAY = 529;

// The size in bytes of the ID3v2 tag that `bytes` starts with (header,
// body, and the footer when the tag says it has one), or 0 when it does not
// start with a valid tag header. Needs the first 10 bytes; the size is the
// tag's own word and may reach far past `length` (cover art).
int32_t id3v2_size(const unsigned char* bytes, int32_t length);

// An MPEG audio frame header, as far as tags need it.
struct FrameHeader {
  int32_t sample_rate;        // Hz
  int32_t samples_per_frame;  // per channel: 1152, or 576 for Layer III at 24 kHz and below
  int32_t frame_bytes;        // the whole frame, padding included
  int32_t side_info_bytes;    // Layer III side information after the header (and CRC)
  bool mono;
};

// Reads the 4-byte header at `bytes`. False for anything that is not the
// header of a frame whose length it knows (free format, reserved values).
bool read_frame_header(const unsigned char* bytes, int32_t length, FrameHeader& header);

// Samples (per channel) that the whole Layer III frames in `bytes` decode
// to: from the first frame header (within the largest frame's length of
// the start) whose chain of frames, walked by their headers, runs to
// `length`; a last frame that runs past `length` is not counted. -1 when no
// such chain starts there.
int64_t frame_samples(const unsigned char* bytes, int32_t length);

// Where the audio of a file begins: past the ID3v2 tags at its start (one
// after another) and any padding or other bytes after them, at its first
// MPEG audio frame, as a decoder that skips junk finds it. Found from a
// window of the file's bytes, scanning from one of its offsets on.
struct StreamStart {
  // FOUND: `at` is the first frame. MORE: the window ends before the answer;
  // the scan goes on at `at`, with bytes from there. NONE: the file holds no
  // frame after its tags, or gives none in what was scanned.
  enum { FOUND, MORE, NONE } result;
  int32_t at;
  int32_t tags_end;  // the file offset past the last tag seen (`from` when none)
};

// `window` holds the file's bytes [window_at, window_at + length) of its
// `file_size`; the scan starts at `from`, inside the window. A Layer III
// header counts as a frame when the next frame's header follows it (or the
// window or the file ends first), so a stray sync in padding does not.
StreamStart find_stream_start(const unsigned char* window, int32_t window_at, int32_t length, int32_t from,
                              int32_t file_size);

// The information frame an encoder puts before the audio.
struct InfoFrame {
  int32_t frame_bytes;        // length of the information frame itself
  int32_t sample_rate;        // Hz, of the stream
  int32_t samples_per_frame;  // per channel
  int32_t frames;             // audio frames after it, -1 when not given
  bool lame;                  // a LAME tag gave the two counts below
  int32_t encoder_delay;      // samples of silence the encoder put first
  int32_t padding;            // samples it added at the end
};

// Recognises a Layer III Xing/Info frame (with its LAME tag when there is
// one) or a VBRI frame at `bytes`, a frame's first byte. `length` is the
// bytes there are (at least INFO_FRAME_READ_BYTES or the whole frame for a
// sure answer).
bool read_info_frame(const unsigned char* bytes, int32_t length, InfoFrame& info);

// The bytes at the end of a file of `file_size` bytes that are tags, not
// audio: an ID3v1 tag, an APE tag (before the ID3v1 tag, or last), an
// appended ID3v2 tag. `tail` holds the file's last `tail_length` bytes
// (TRAILING_TAG_READ_BYTES, or the whole file when it is shorter).
int32_t trailing_tag_bytes(const unsigned char* tail, int32_t tail_length, int32_t file_size);

// Which decoded samples of a track are its own. The encoder put `delay`
// samples of silence first and `padding` last; libmad's output lags by 529
// more, so the track's first sample is decoded sample delay + 529 and its
// last is padding - 529 samples before the end of the decoded stream.
struct GaplessTrim {
  int32_t skip;  // decoded samples (per channel) to drop at the start
  int32_t tail;  // decoded samples to drop at the end of the data
};

// From the information frame: with a LAME tag, delay + 529 at the start and
// padding - 529 at the end (none when the padding is shorter); without one
// nothing. `from_start` false (playback starts at an offset into the file):
// the start is not the track's, so nothing is skipped there, but the end is
// trimmed all the same.
GaplessTrim gapless_trim(const InfoFrame* info, bool from_start);

// The samples played of a track that decodes to `decoded` samples.
int64_t gapless_length(int64_t decoded, const GaplessTrim& trim);

// The track's length as the LAME tag gives it: frames x samples per frame
// less delay and padding; -1 without a LAME tag or a frame count.
int64_t tagged_length(const InfoFrame& info);
