/*
 * Writes 16-bit stereo PCM WAV files piece by piece. open writes a 44-byte header with placeholder
 * sizes, append converts samples to little-endian bytes chunk by chunk and counts the data bytes,
 * and close seeks back to patch the RIFF and data sizes before closing. After a write fails, the
 * failed flag refuses later appends and makes close report false. write_wav runs the same open,
 * append, close sequence for a whole buffer.
 */
#include "sim/audio/wav_writer.h"

#include <algorithm>
#include <array>

namespace sim {

namespace {

constexpr uint32_t HEADER_BYTES = 44;
constexpr uint32_t FRAME_BYTES = 4;  // two 16-bit samples
constexpr std::streamoff RIFF_SIZE_OFFSET = 4;
constexpr std::streamoff DATA_SIZE_OFFSET = 40;
// This is the largest data size for which the RIFF size (36 header bytes after the first eight,
// plus the data) still fits 32 bits.
constexpr uint64_t DATA_BYTES_LIMIT = 0xFFFFFFFFull - (HEADER_BYTES - 8);
// For example, 0x3FFFFFFF frames per second times 4 bytes gives 0xFFFFFFFC.
constexpr int RATE_LIMIT = 0x3FFFFFFF;  // the byte rate must fit 32 bits

void put_u16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void put_u32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void write_bytes(std::ofstream& out, const uint8_t* bytes, size_t count) {
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
}

}  // namespace

bool WavWriter::open(const std::filesystem::path& path, int rate) {
  // Reopening first finishes any file that is still open, patching its header.
  close();
  if (rate <= 0 || rate > RATE_LIMIT) return false;
  out_.open(path, std::ios::binary | std::ios::trunc);
  if (!out_) return false;
  data_bytes_ = 0;
  failed_ = false;

  std::array<uint8_t, HEADER_BYTES> header{};
  auto tag = [&header](size_t at, const char* four) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<uint8_t>(four[i]);
  };
  uint32_t byte_rate = static_cast<uint32_t>(rate) * FRAME_BYTES;
  tag(0, "RIFF");
  put_u32(&header[4], HEADER_BYTES - 8);  // patched by close()
  tag(8, "WAVE");
  tag(12, "fmt ");
  put_u32(&header[16], 16);  // size of the PCM format chunk
  put_u16(&header[20], 1);   // PCM
  put_u16(&header[22], 2);   // channels
  put_u32(&header[24], static_cast<uint32_t>(rate));
  put_u32(&header[28], byte_rate);
  put_u16(&header[32], FRAME_BYTES);
  put_u16(&header[34], 16);  // bits per sample
  tag(36, "data");
  put_u32(&header[40], 0);  // patched by close()
  write_bytes(out_, header.data(), header.size());
  failed_ = !out_;
  return !failed_;
}

bool WavWriter::append(const int16_t* interleaved, size_t frames) {
  if (!out_.is_open() || failed_) return false;
  // The sum is taken in 64 bits, and the limit keeps data_bytes_ and the cast below within 32
  // bits.
  if (data_bytes_ + uint64_t{frames} * FRAME_BYTES > DATA_BYTES_LIMIT) {
    failed_ = true;
    return false;
  }
  // Convert in chunks so a long append needs little memory.
  constexpr size_t CHUNK_SAMPLES = 4096;
  std::array<uint8_t, CHUNK_SAMPLES * 2> bytes;
  size_t samples = frames * 2;
  for (size_t done = 0; done < samples;) {
    size_t count = std::min(CHUNK_SAMPLES, samples - done);
    for (size_t i = 0; i < count; ++i) {
      // The conversion to uint16_t keeps the two's-complement bits, so put_u16 writes the low byte
      // first on any host.
      put_u16(&bytes[2 * i], static_cast<uint16_t>(interleaved[done + i]));
    }
    write_bytes(out_, bytes.data(), count * 2);
    done += count;
  }
  data_bytes_ += static_cast<uint32_t>(frames * FRAME_BYTES);
  failed_ = !out_;
  return !failed_;
}

bool WavWriter::close() {
  // A second close, or the destructor's close on an unopened writer, returns false here.
  if (!out_.is_open()) return false;
  uint8_t size[4];
  put_u32(size, HEADER_BYTES - 8 + data_bytes_);
  out_.seekp(RIFF_SIZE_OFFSET);
  write_bytes(out_, size, 4);
  put_u32(size, data_bytes_);
  out_.seekp(DATA_SIZE_OFFSET);
  write_bytes(out_, size, 4);
  bool ok = !failed_ && static_cast<bool>(out_);
  out_.close();
  // Closing flushes the stream and can fail itself, so its state is checked afterwards.
  return ok && !out_.fail();
}

bool write_wav(const std::filesystem::path& path, const std::vector<int16_t>& interleaved_stereo,
               int rate) {
  // An odd count would leave half a frame, which append cannot take.
  if (interleaved_stereo.size() % 2 != 0) return false;
  WavWriter writer;
  if (!writer.open(path, rate)) return false;
  if (!writer.append(interleaved_stereo.data(), interleaved_stereo.size() / 2)) {
    writer.close();
    return false;
  }
  return writer.close();
}

}  // namespace sim
