// The rate converter measured: its cost on a decoded file, its quality on
// tones beside linear interpolation, and the gapless lengths of files.
//
//   bench_rate_converter cost decode|convert|linear FILE   cost of one stage over the file
//   bench_rate_converter tone RATE HZ OUT.wav            a -6 dBFS tone, 32-bit float WAV
//   bench_rate_converter snr RATE HZ [WAV]               SNR of the converter and of linear
//                                                        interpolation, or of a 44.1 kHz WAV
//   bench_rate_converter quality RATE                    the converter's quality lines at one rate
//   bench_rate_converter made-up RATE CHANNELS           the hash of the blocks the console-CPU
//                                                        harness's `converter` plays
//   bench_rate_converter gapless FILE                    samples decoded once trimmed
//
// Each prints one JSON line. `cost` decodes the whole file with libmad into
// memory first; only the named stage is the measured region (CPU time and
// callgrind's collection), so decode and convert can be set side by side.
#include <mad.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "playback/rate_converter.h"
#include "playback/stream_tags.h"

namespace {

struct Pcm {
  int32_t rate = 0;
  std::vector<mad_fixed_t> left, right;  // right empty for mono
};

// The player's view of a file: tags skipped, information frame left out,
// every frame decoded and synthesised.
struct Decoded {
  Pcm pcm;
  InfoFrame info{};
  bool has_info = false;
};

Decoded decode(const std::vector<unsigned char>& file, bool keep_samples) {
  Decoded d;
  const int32_t size = static_cast<int32_t>(file.size());
  int32_t start = id3v2_size(file.data(), size);
  if (start > size) start = size;
  const int32_t tail = std::min(size, TRAILING_TAG_READ_BYTES);
  const int32_t end = size - trailing_tag_bytes(file.data() + size - tail, tail, size);
  d.has_info = read_info_frame(file.data() + start, end - start, d.info);
  if (d.has_info) start += d.info.frame_bytes;
  std::vector<unsigned char> data(file.begin() + start, file.begin() + std::max(start, end));
  data.resize(data.size() + MAD_BUFFER_GUARD, 0);
  mad_stream stream;
  mad_frame frame;
  mad_synth synth;
  mad_stream_init(&stream);
  mad_frame_init(&frame);
  mad_synth_init(&synth);
  mad_stream_buffer(&stream, data.data(), data.size());
  for (;;) {
    if (mad_frame_decode(&frame, &stream) != 0) {
      if (MAD_RECOVERABLE(stream.error)) continue;
      break;
    }
    mad_synth_frame(&synth, &frame);
    d.pcm.rate = static_cast<int32_t>(frame.header.samplerate);
    const unsigned n = synth.pcm.length;
    if (keep_samples) {
      d.pcm.left.insert(d.pcm.left.end(), synth.pcm.samples[0], synth.pcm.samples[0] + n);
      if (synth.pcm.channels == 2) {
        d.pcm.right.insert(d.pcm.right.end(), synth.pcm.samples[1], synth.pcm.samples[1] + n);
      }
    } else {
      d.pcm.left.resize(d.pcm.left.size() + n);
    }
  }
  mad_synth_finish(&synth);
  mad_frame_finish(&frame);
  mad_stream_finish(&stream);
  return d;
}

// The converter as the player will drive it: frames of 1152, halves of 1024.
std::vector<uint32_t> convert(const Pcm& pcm) {
  static RateConverter converter;
  std::vector<uint32_t> out;
  out.reserve(static_cast<size_t>(converted_length(static_cast<int64_t>(pcm.left.size()), pcm.rate)) + 1024);
  if (!rate_converter_start(converter, pcm.rate)) return out;
  uint32_t half[1024];
  const int32_t total = static_cast<int32_t>(pcm.left.size());
  const mad_fixed_t* right = pcm.right.empty() ? nullptr : pcm.right.data();
  auto pull = [&] {
    for (int32_t made; (made = rate_converter_pull(converter, half, 1024)) > 0;) out.insert(out.end(), half, half + made);
  };
  for (int32_t at = 0; at < total;) {
    at += rate_converter_push(converter, pcm.left.data() + at, right ? right + at : nullptr, total - at);
    pull();
  }
  rate_converter_flush(converter);
  pull();
  return out;
}

// Linear interpolation between the two input samples around each output's time.
std::vector<uint32_t> linear(const Pcm& pcm) {
  std::vector<uint32_t> out;
  const int64_t total = static_cast<int64_t>(pcm.left.size());
  const int64_t count = converted_length(total, pcm.rate);
  out.reserve(static_cast<size_t>(count));
  const std::vector<mad_fixed_t>& right = pcm.right.empty() ? pcm.left : pcm.right;
  auto sample = [](int64_t value) -> uint32_t {
    value = (value + (1 << 12)) >> 13;
    return static_cast<uint16_t>(value > 32767 ? 32767 : value < -32767 ? -32767 : value);
  };
  int64_t index = 0, phase = 0;  // phase in 1/44100 of an input sample
  for (int64_t j = 0; j < count; ++j) {
    const int64_t next = std::min(index + 1, total - 1);
    const int64_t l = pcm.left[index] + (pcm.left[next] - int64_t{pcm.left[index]}) * phase / OUTPUT_RATE;
    const int64_t r = right[index] + (right[next] - int64_t{right[index]}) * phase / OUTPUT_RATE;
    out.push_back(sample(l) | sample(r) << 16);
    phase += pcm.rate;
    index += phase / OUTPUT_RATE;
    phase %= OUTPUT_RATE;
  }
  return out;
}

Pcm tone(int32_t rate, double hz, double seconds = 1) {
  Pcm pcm;
  pcm.rate = rate;
  for (int32_t n = 0; n < static_cast<int32_t>(rate * seconds); ++n) {
    const double v = 0.5 * std::sin(2 * M_PI * hz * n / rate + 0.3);
    pcm.left.push_back(static_cast<mad_fixed_t>(std::lround(v * MAD_F_ONE)));
  }
  return pcm;
}

std::vector<int16_t> left_side(const std::vector<uint32_t>& words) {
  std::vector<int16_t> y;
  for (uint32_t w : words) y.push_back(static_cast<int16_t>(w & 0xFFFF));
  return y;
}

// A tone at `hz` fitted to the output from `first` to `last` (its time
// counted from the first output, as the input's from the first input).
struct Fit {
  double amplitude;  // of the fitted tone, 1.0 = full scale
  double phase;      // radians, against sin(2 pi hz t + 0.3)
  double rest;       // mean square of everything else, full scale 1.0
};

Fit fit(const std::vector<int16_t>& y, double hz, size_t first, size_t last) {
  double ss = 0, cc = 0, sc = 0, sy = 0, cy = 0;
  for (size_t j = first; j < last; ++j) {
    const double w = 2 * M_PI * hz * j / OUTPUT_RATE + 0.3, s = std::sin(w), c = std::cos(w);
    const double v = y[j] / 32768.0;
    ss += s * s, cc += c * c, sc += s * c, sy += s * v, cy += c * v;
  }
  const double det = ss * cc - sc * sc, a = (sy * cc - cy * sc) / det, b = (cy * ss - sy * sc) / det;
  double rest = 0;
  for (size_t j = first; j < last; ++j) {
    const double w = 2 * M_PI * hz * j / OUTPUT_RATE + 0.3;
    const double e = y[j] / 32768.0 - a * std::sin(w) - b * std::cos(w);
    rest += e * e;
  }
  return {std::hypot(a, b), std::atan2(b, a), rest / static_cast<double>(last - first)};
}

// The quality lines at one rate, on the converter's own output of -6 dBFS
// tones (1 s each; the filter's start and end left out): SNR at 1 and
// 10 kHz, the worst deviation of the gain up to 0.8 of the lower Nyquist
// frequency, the gain at 0.9 of it, the worst of everything else beside a
// tone (images, aliases, noise) up to 0.8, at 48 kHz what is left of a
// 23 kHz tone (folding to 21.1 kHz), lengths, and the timing of a 1 kHz
// tone after 60 s.
void quality(int32_t rate) {
  const double nyquist = std::min(rate, OUTPUT_RATE) / 2.0, power = 0.5 * 0.5 / 2;
  auto measure = [&](double hz, double seconds = 1) {
    Pcm pcm = tone(rate, hz, seconds);
    const std::vector<int16_t> y = left_side(convert(pcm));
    const double at = hz < OUTPUT_RATE / 2.0 ? hz : OUTPUT_RATE - hz;
    return fit(y, at, y.size() / 8, y.size() - y.size() / 8);
  };
  auto snr = [&](double hz) {
    const Fit f = measure(hz);
    return 10 * std::log10(f.amplitude * f.amplitude / 2 / f.rest);
  };
  double flat = 0, others = -200;
  for (int k = 1; k <= 32; ++k) {
    const Fit f = measure(0.8 * nyquist * k / 32);
    flat = std::max(flat, std::fabs(20 * std::log10(f.amplitude / 0.5)));
    others = std::max(others, 10 * std::log10(f.rest / power));
  }
  const double edge = 20 * std::log10(measure(0.9 * nyquist).amplitude / 0.5);
  std::printf("{\"rate\": %d, \"snr_1k_db\": %.2f, \"snr_10k_db\": ", rate, snr(1000));
  if (10000 < rate / 2) {
    std::printf("%.2f", snr(10000));
  } else {
    std::printf("null");
  }
  std::printf(", \"flat_db\": %.4f, \"edge_db\": %.3f, \"others_db\": %.2f, \"fold_23k_db\": ", flat, edge,
              others);
  if (rate > 46000) {
    const Fit f = measure(23000);
    std::printf("%.2f", 10 * std::log10((f.amplitude * f.amplitude / 2 + f.rest) / power));
  } else {
    std::printf("null");
  }
  bool exact = true;
  for (int32_t frames : {1, 575, 1152, 44101, rate * 60 + 7}) {
    Pcm pcm;
    pcm.rate = rate;
    pcm.left.assign(static_cast<size_t>(frames), 0);
    exact = exact && static_cast<int64_t>(convert(pcm).size()) == converted_length(frames, rate);
  }
  // The tone's timing over the last second of a minute, in output samples.
  const Pcm minute = tone(rate, 1000, 61);
  const std::vector<int16_t> y = left_side(convert(minute));
  const Fit end = fit(y, 1000, y.size() - 2 * OUTPUT_RATE, y.size() - OUTPUT_RATE);
  std::printf(", \"lengths_exact\": %s, \"timing_after_60s_samples\": %.5f}\n", exact ? "true" : "false",
              end.phase / (2 * M_PI * 1000) * OUTPUT_RATE);
}

// Tone to everything else, on the left side, over the middle three quarters
// (the filters' start and end left out), the tone fitted in amplitude and phase.
double snr(const std::vector<int16_t>& y, double hz) {
  const size_t first = y.size() / 8, last = y.size() - y.size() / 8;
  double ss = 0, cc = 0, sc = 0, sy = 0, cy = 0;
  for (size_t j = first; j < last; ++j) {
    const double w = 2 * M_PI * hz * j / OUTPUT_RATE, s = std::sin(w), c = std::cos(w);
    ss += s * s, cc += c * c, sc += s * c, sy += s * y[j], cy += c * y[j];
  }
  const double det = ss * cc - sc * sc, a = (sy * cc - cy * sc) / det, b = (cy * ss - sy * sc) / det;
  double signal = 0, noise = 0;
  for (size_t j = first; j < last; ++j) {
    const double w = 2 * M_PI * hz * j / OUTPUT_RATE, fit = a * std::sin(w) + b * std::cos(w);
    signal += fit * fit;
    noise += (y[j] - fit) * (y[j] - fit);
  }
  return 10 * std::log10(signal / noise);
}

// The samples of a canonical 16-bit WAV (first channel), as sox writes them.
std::vector<int16_t> read_wav(const std::string& path) {
  const std::vector<unsigned char> bytes = bench::read_input(path);
  size_t at = 12;
  uint16_t channels = 1;
  while (at + 8 <= bytes.size()) {
    uint32_t size;
    std::memcpy(&size, &bytes[at + 4], 4);
    if (std::memcmp(&bytes[at], "fmt ", 4) == 0) std::memcpy(&channels, &bytes[at + 10], 2);
    if (std::memcmp(&bytes[at], "data", 4) == 0) {
      std::vector<int16_t> y;
      for (size_t i = at + 8; i + 2 <= at + 8 + size && i + 2 <= bytes.size(); i += 2u * channels) {
        int16_t v;
        std::memcpy(&v, &bytes[i], 2);
        y.push_back(v);
      }
      return y;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

void write_float_wav(const std::string& path, const Pcm& pcm) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::exit(2);
  const uint32_t data = static_cast<uint32_t>(pcm.left.size() * 4), riff = 36 + data, fmt = 16, rate = pcm.rate,
                 bytes_per_second = rate * 4;
  const uint16_t format = 3, channels = 1, align = 4, bits = 32;
  std::fwrite("RIFF", 1, 4, f), std::fwrite(&riff, 4, 1, f), std::fwrite("WAVEfmt ", 1, 8, f);
  std::fwrite(&fmt, 4, 1, f), std::fwrite(&format, 2, 1, f), std::fwrite(&channels, 2, 1, f);
  std::fwrite(&rate, 4, 1, f), std::fwrite(&bytes_per_second, 4, 1, f), std::fwrite(&align, 2, 1, f);
  std::fwrite(&bits, 2, 1, f), std::fwrite("data", 1, 4, f), std::fwrite(&data, 4, 1, f);
  for (mad_fixed_t s : pcm.left) {
    const float v = static_cast<float>(mad_f_todouble(s));
    std::fwrite(&v, 4, 1, f);
  }
  std::fclose(f);
}

// The console-CPU harness's `converter` run, on the host: the same made-up
// frames (10 s of one or two channels of noise, 1152 samples a frame at 32
// and 48 kHz, 576 below) converted, and the FNV-1a 64 hash of the whole
// 1024-frame blocks played, as the harness computes it.
void made_up(int32_t rate, int32_t channels) {
  const int32_t length = rate >= 32000 ? 1152 : 576;
  const int32_t frames = 10 * rate / length;
  Pcm pcm;
  pcm.rate = rate;
  uint32_t noise = 1;
  for (int32_t f = 0; f < frames; ++f) {
    for (int32_t side = 0; side < channels; ++side) {
      std::vector<mad_fixed_t>& to = side == 0 ? pcm.left : pcm.right;
      for (int32_t i = 0; i < length; ++i) {
        noise = noise * 1664525u + 1013904223u;
        to.push_back(static_cast<int32_t>(noise) >> 4);
      }
    }
  }
  const std::vector<uint32_t> out = convert(pcm);
  uint64_t hash = 14695981039346656037ull;
  const size_t blocks = out.size() / 1024;
  for (size_t i = 0; i < blocks * 1024; ++i) {
    for (int b = 0; b < 4; ++b) hash = (hash ^ ((out[i] >> (8 * b)) & 0xFF)) * 1099511628211ull;
  }
  std::printf("{\"rate\": %d, \"channels\": %d, \"blocks\": %zu, \"hash\": \"%016" PRIx64 "\"}\n", rate,
              channels, blocks, hash);
}

int usage() {
  std::fprintf(stderr, "usage: bench_rate_converter cost decode|convert|linear FILE | tone RATE HZ OUT.wav | "
                       "snr RATE HZ [WAV] | quality RATE | made-up RATE CHANNELS | gapless FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string mode = argv[1];
  if (mode == "cost" && argc == 4) {
    const std::string stage = argv[2];
    const std::vector<unsigned char> file = bench::read_input(argv[3]);
    Decoded d;
    double cpu = 0;
    size_t outputs = 0;
    if (stage == "decode") {
      cpu = bench::timed([&] { d = decode(file, false); });
    } else {
      d = decode(file, true);
      std::vector<uint32_t> out;
      cpu = bench::timed([&] { out = stage == "linear" ? linear(d.pcm) : convert(d.pcm); });
      outputs = out.size();
    }
    std::printf("{\"stage\": \"%s\", \"rate\": %d, \"audio_seconds\": %.6f, \"outputs\": %zu, \"cpu_seconds\": %.6f}\n",
                stage.c_str(), d.pcm.rate, static_cast<double>(d.pcm.left.size()) / d.pcm.rate, outputs, cpu);
    return 0;
  }
  if (mode == "tone" && argc == 5) {
    write_float_wav(argv[4], tone(std::atoi(argv[2]), std::atof(argv[3])));
    return 0;
  }
  if (mode == "snr" && (argc == 4 || argc == 5)) {
    const int32_t rate = std::atoi(argv[2]);
    const double hz = std::atof(argv[3]);
    if (argc == 5) {
      std::printf("{\"snr_db\": %.2f}\n", snr(read_wav(argv[4]), hz));
    } else {
      const Pcm pcm = tone(rate, hz);
      std::printf("{\"converter_db\": %.2f, \"linear_db\": %.2f}\n", snr(left_side(convert(pcm)), hz),
                  snr(left_side(linear(pcm)), hz));
    }
    return 0;
  }
  if (mode == "made-up" && argc == 4) {
    made_up(std::atoi(argv[2]), std::atoi(argv[3]));
    return 0;
  }
  if (mode == "quality" && argc == 3) {
    quality(std::atoi(argv[2]));
    return 0;
  }
  if (mode == "gapless" && argc == 3) {
    const Decoded d = decode(bench::read_input(argv[2]), false);
    const GaplessTrim trim = gapless_trim(d.has_info ? &d.info : nullptr, true);
    std::printf("{\"decoded\": %zu, \"samples\": %" PRId64 ", \"lame_tag\": %s}\n", d.pcm.left.size(),
                gapless_length(static_cast<int64_t>(d.pcm.left.size()), trim), d.has_info && d.info.lame ? "true" : "false");
    return 0;
  }
  return usage();
}
