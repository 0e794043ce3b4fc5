// What every benchmark program shares: the input file, the measured region
// and the one line of results the driver reads.
//
// A measured region is bracketed twice: by CPU time (getrusage, user and
// system) and by callgrind's collection switch, so that under
// `valgrind --tool=callgrind --collect-atstart=no` only the region's
// instructions are counted (start-up, file loading and the console's own
// set-up are not). Outside valgrind the switch costs a few instructions.
#pragma once

#include <sys/resource.h>
#include <valgrind/callgrind.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

inline std::vector<unsigned char> read_input(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes(std::istreambuf_iterator<char>(in), {});
  if (bytes.empty()) {
    std::fprintf(stderr, "bench: cannot read %s\n", path.c_str());
    std::exit(2);
  }
  return bytes;
}

inline double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs `region` once as a measured region and returns its CPU time.
template <class Region>
double timed(Region&& region) {
  const double start = cpu_seconds();
  CALLGRIND_TOGGLE_COLLECT;
  region();
  CALLGRIND_TOGGLE_COLLECT;
  return cpu_seconds() - start;
}

// The least CPU time of `repeat` measured runs: the run that the other
// programs on the machine disturbed least.
template <class Region>
double least_of(int repeat, Region&& region) {
  double best = 1e300;
  for (int i = 0; i < repeat; ++i) {
    const double used = region();
    if (used < best) best = used;
  }
  return best;
}

// FNV-1a over the blocks handed to the audio output, to show that two
// pipelines produced the very same sound.
struct BlockHash {
  uint64_t value = 14695981039346656037ull;
  void add(const unsigned char* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) value = (value ^ bytes[i]) * 1099511628211ull;
  }
};

// Options shared by the programs: FILE [--repeat N] [--hash].
struct Options {
  std::string file;
  int repeat = 1;
  bool hash = false;
};

inline Options parse_options(int argc, char** argv, const char* usage) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--repeat" && i + 1 < argc) {
      o.repeat = std::atoi(argv[++i]);
    } else if (arg == "--hash") {
      o.hash = true;
    } else if (!arg.empty() && arg[0] != '-' && o.file.empty()) {
      o.file = arg;
    } else {
      std::fprintf(stderr, "usage: %s\n", usage);
      std::exit(2);
    }
  }
  if (o.file.empty() || o.repeat < 1) {
    std::fprintf(stderr, "usage: %s\n", usage);
    std::exit(2);
  }
  return o;
}

}  // namespace bench
