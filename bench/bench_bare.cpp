// The floor, measured: libmad and the sample conversion, nothing else.
//
//   bench_bare FILE [--repeat N] [--hash]
//
// Prints one JSON line: the audio decoded, the least CPU time of N runs and,
// with --hash, a hash of the blocks played (from one more run, not timed).
#include <cinttypes>
#include <cstdio>

#include "bare_loop.h"
#include "bench_support.h"

int main(int argc, char** argv) {
  const bench::Options options =
      bench::parse_options(argc, argv, "bench_bare FILE [--repeat N] [--hash]");
  const std::vector<unsigned char> input = bench::read_input(options.file);

  bench::BareResult result;
  const double cpu = bench::least_of(options.repeat, [&] {
    return bench::timed([&] { result = bench::bare_decode(input.data(), input.size(), false); });
  });
  uint64_t hash = 0;
  if (options.hash) hash = bench::bare_decode(input.data(), input.size(), true).hash;

  std::printf("{\"program\": \"bare\", \"audio_seconds\": %.6f, \"frames\": %" PRId64
              ", \"blocks\": %" PRId64
              ", \"sample_rate\": %d, \"cpu_seconds\": %.6f, "
              "\"hash\": \"%016" PRIx64 "\"}\n",
              result.audio_seconds(), result.frames, result.blocks, result.sample_rate, cpu, hash);
  return 0;
}
