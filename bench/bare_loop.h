// The floor: what any player built on libmad's low-level API must spend.
// The whole file is fed to libmad in refills of up to 8192 bytes (the bytes
// not yet consumed carried to the front, 8 zero guard bytes after the last
// data), every frame is synthesised and converted to signed 16-bit stereo
// into a double buffer of two 4096-byte halves, and a full half is "played"
// by handing its address to nothing; the last, part-filled half is padded
// with silence and played, as the module ends a file. No console, no threads, no trace.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

struct BareResult {
  int64_t frames = 0;       // MPEG frames decoded
  int64_t samples = 0;      // samples per channel decoded
  int64_t blocks = 0;       // halves played, the last one padded
  int32_t sample_rate = 0;  // of the last frame
  uint64_t hash = 0;        // of the blocks, when asked for
  double audio_seconds() const { return sample_rate > 0 ? double(samples) / sample_rate : 0; }
};

// Decodes the whole file held in `data`. With `hash`, the played blocks are
// hashed (outside any measured run: it costs as much as the conversion).
// libmad is left to allocate its Layer III buffers as it does by default.
BareResult bare_decode(const unsigned char* data, size_t size, bool hash);

}  // namespace bench
