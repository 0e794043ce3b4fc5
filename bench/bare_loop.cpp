#include "bare_loop.h"

#include <mad.h>

#include <algorithm>
#include <cstring>

#include "bench_support.h"

namespace bench {
namespace {

constexpr size_t REFILL_BYTES = 8192;
constexpr size_t HALF_BYTES = 4096;  // 1024 stereo frames of 2 x 16 bits

// The same limits and truncation as the module: at or above +1.0 gives
// 32767, at or below -1.0 gives -32767, else the top 16 of 29 bits.
inline int32_t scale(mad_fixed_t sample) {
  if (sample > 0x0FFFFFFF) return 32767;
  if (sample <= -0x10000000) return -32767;
  return sample >> 13;
}

struct DoubleBuffer {
  alignas(64) uint32_t words[2 * HALF_BYTES / 4];  // one stereo frame per word, left low
  uint32_t* cursor;
  uint32_t* end;
  int half;
  int64_t blocks;
  BlockHash* hash;

  void reset(BlockHash* block_hash) {
    cursor = words;
    end = words + HALF_BYTES / 4;
    half = 0;
    blocks = 0;
    hash = block_hash;
  }

  // Where the module makes its blocking output call, the floor only makes
  // the compiler believe that the half is read.
  void play() {
    const uint32_t* block = words + half * (HALF_BYTES / 4);
    asm volatile("" : : "r"(block) : "memory");
    if (hash != nullptr) hash->add(reinterpret_cast<const unsigned char*>(block), HALF_BYTES);
    ++blocks;
    half ^= 1;
    cursor = words + half * (HALF_BYTES / 4);
    end = cursor + HALF_BYTES / 4;
  }

  // The end of the file, as the module plays it out: a part-filled half is
  // padded with silence and played, so no decoded sample is dropped.
  void play_out() {
    if (cursor == words + half * (HALF_BYTES / 4)) return;
    std::memset(cursor, 0, static_cast<size_t>(end - cursor) * sizeof *cursor);
    play();
  }

  // Fills up to the end of the half in one tight run, plays it, goes on.
  template <bool MONO>
  void convert(const mad_pcm& pcm) {
    const mad_fixed_t* left = pcm.samples[0];
    const mad_fixed_t* right = pcm.samples[1];
    const unsigned length = pcm.length;
    unsigned i = 0;
    while (i < length) {
      const unsigned room = static_cast<unsigned>(end - cursor);
      const unsigned run = room < length - i ? room : length - i;
      uint32_t* out = cursor;
      const mad_fixed_t* l_in = left + i;
      const mad_fixed_t* r_in = right + i;
      for (unsigned k = 0; k < run; ++k) {
        const uint32_t l = static_cast<uint16_t>(scale(l_in[k]));
        const uint32_t r = MONO ? l : static_cast<uint16_t>(scale(r_in[k]));
        out[k] = l | r << 16;
      }
      cursor += run;
      i += run;
      if (cursor == end) play();
    }
  }
};

DoubleBuffer g_pcm;
unsigned char g_input[REFILL_BYTES + MAD_BUFFER_GUARD];

}  // namespace

BareResult bare_decode(const unsigned char* data, size_t size, bool hash) {
  BlockHash block_hash;
  g_pcm.reset(hash ? &block_hash : nullptr);
  BareResult result;

  mad_stream stream;
  mad_frame frame;
  mad_synth synth;
  mad_stream_init(&stream);
  mad_frame_init(&frame);
  mad_synth_init(&synth);

  size_t position = 0;
  for (;;) {
    size_t leftover = 0;
    if (stream.next_frame != nullptr) {
      leftover = static_cast<size_t>(stream.bufend - stream.next_frame);
      if (leftover >= REFILL_BYTES) leftover = 0;  // no whole frame in a full buffer
      std::memmove(g_input, stream.next_frame, leftover);
    }
    const size_t count = std::min(REFILL_BYTES - leftover, size - position);
    std::memcpy(g_input + leftover, data + position, count);
    position += count;
    size_t length = leftover + count;
    const bool last = position == size;
    if (last) {
      std::memset(g_input + length, 0, MAD_BUFFER_GUARD);
      length += MAD_BUFFER_GUARD;
    }
    mad_stream_buffer(&stream, g_input, length);
    for (;;) {
      if (mad_frame_decode(&frame, &stream) == 0) {
        mad_synth_frame(&synth, &frame);
        if (frame.header.mode == MAD_MODE_SINGLE_CHANNEL) {
          g_pcm.convert<true>(synth.pcm);
        } else {
          g_pcm.convert<false>(synth.pcm);
        }
        ++result.frames;
        result.samples += synth.pcm.length;
        result.sample_rate = static_cast<int32_t>(synth.pcm.samplerate);
      } else if (!MAD_RECOVERABLE(stream.error)) {
        break;
      }
    }
    if (stream.error != MAD_ERROR_BUFLEN || last) break;
  }
  g_pcm.play_out();

  mad_synth_finish(&synth);
  mad_frame_finish(&frame);
  mad_stream_finish(&stream);
  result.blocks = g_pcm.blocks;
  result.hash = block_hash.value;
  return result;
}

}  // namespace bench
