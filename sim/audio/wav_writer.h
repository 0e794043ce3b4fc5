// 16-bit PCM stereo WAV files, so what the module played can be listened to.
// The bytes are little-endian whatever the host.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace sim {

// Writes the file in pieces, for runs too long to hold in memory. The sizes
// in the header are patched by close().
class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter() { close(); }
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  bool open(const std::filesystem::path& path, int rate = 44100);
  // `interleaved` holds frames * 2 samples, left then right. Fails once the
  // file would outgrow the 32-bit sizes of the header.
  bool append(const int16_t* interleaved, size_t frames);
  // True when every write since open succeeded.
  bool close();

  bool is_open() const { return out_.is_open(); }
  uint64_t frames_written() const { return data_bytes_ / 4; }

 private:
  std::ofstream out_;
  uint32_t data_bytes_ = 0;
  bool failed_ = false;
};

// `interleaved_stereo` must hold a whole number of frames.
bool write_wav(const std::filesystem::path& path, const std::vector<int16_t>& interleaved_stereo,
               int rate = 44100);

}  // namespace sim
