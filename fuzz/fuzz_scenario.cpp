// vornax-sim's whole command line on any scenario: random lines, times,
// verbs, arguments and bytes (the input's text, mutated with the verbs,
// functions, buttons and faults of fuzz/scenario.dict), with its outputs in
// files or on a device that is always full.
//
// Input: byte 0 chooses the outputs, byte 1 the end of the run (--until,
// 0 to 15.9 s, so every input is bounded), the rest is the scenario file.
//
// After every run: the exit status is 0 (completed) or 2 (a usage or output
// error); 1 (the module faulted) is a finding. A run that says 0 wrote
// every output whole: a trace of complete JSON lines, a WAV whose header
// counts exactly the frames behind it, screenshots that read back as
// pictures of the screen. An output on the full device never gives 0.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/cli/command.h"
#include "sim/display/png_writer.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "vornax-fuzz-scenario: %s\n", what.c_str());
  std::abort();
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

uint32_t u32_at(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

// The folder every run works in: a card with a tune in the music folder
// and at its root, and a fresh output folder for each input.
const fs::path& work_dir() {
  // Never destroyed, so the clean-up at exit can still name it.
  static const fs::path* const dir = [] {
    auto* d = new fs::path(fs::temp_directory_path() /
                           ("vornax-fuzz-scenario-" + std::to_string(getpid())));
    fs::create_directories(*d / "card/PSP/MUSIC");
    const fs::path tone = fs::path(VORNAX_SOURCE_DIR) / "tests/fixtures/tone_1s_440.mp3";
    fs::copy_file(tone, *d / "card/PSP/MUSIC/tone.mp3", fs::copy_options::overwrite_existing);
    fs::copy_file(tone, *d / "card/tone.mp3", fs::copy_options::overwrite_existing);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(work_dir(), ec);
    });
    return d;
  }();
  return *dir;
}

enum class Output { NONE, FILE, FULL };

Output output_choice(uint8_t bits) {
  switch (bits % 4) {
    case 0:
      return Output::NONE;
    case 3:
      return Output::FULL;
    default:
      return Output::FILE;
  }
}

void check_trace(const fs::path& path) {
  const std::string text = slurp(path);
  if (!text.empty() && text.back() != '\n') fail("the trace ends inside a line");
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t end = text.find('\n', begin);
    const std::string line = text.substr(begin, end - begin);
    if (line.rfind("{\"t\": ", 0) != 0 || line.back() != '}') fail("a trace line is cut: " + line);
    for (const char c : line) {
      if (static_cast<unsigned char>(c) < 0x20) fail("a raw control byte in the trace");
    }
    begin = end + 1;
  }
}

void check_wav(const fs::path& path) {
  const std::string bytes = slurp(path);
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(36, 4, "data") != 0) {
    fail("the WAV has no whole header");
  }
  const uint32_t data = u32_at(bytes, 40);
  if (data != bytes.size() - 44 || u32_at(bytes, 4) != bytes.size() - 8 || data % 4 != 0) {
    fail("the WAV's header does not count what follows it");
  }
}

void check_shots(const fs::path& dir) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    if (!sim::read_png_rgb(entry.path(), width, height, rgb) || width <= 0 || height <= 0) {
      fail("a screenshot does not read back: " + entry.path().string());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The summaries would bury libFuzzer's own lines; messages stay on stderr.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) fail("cannot silence standard output");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const fs::path& dir = work_dir();
  const fs::path out = dir / "out";
  fs::remove_all(out);
  fs::create_directories(out);
  {
    std::ofstream scenario(dir / "run.scenario", std::ios::binary | std::ios::trunc);
    scenario.write(reinterpret_cast<const char*>(data + 2), static_cast<std::streamsize>(size - 2));
  }

  const Output trace = output_choice(data[0]);
  const Output wav = output_choice(data[0] >> 2);
  char until[16];
  std::snprintf(until, sizeof until, "%.4f", data[1] / 16.0);
  const std::string card = (dir / "card").string(), script = (dir / "run.scenario").string(),
                    trace_file = (out / "trace.jsonl").string(),
                    wav_file = (out / "run.wav").string(), shots = (out / "shots").string();
  std::vector<const char*> argv = {"vornax-sim", "--quiet",      "--ms0", card.c_str(),
                                   "--script",   script.c_str(), "--until", until,
                                   "--shots",    shots.c_str()};
  if (trace != Output::NONE) {
    argv.push_back("--trace");
    argv.push_back(trace == Output::FULL ? "/dev/full" : trace_file.c_str());
  }
  if (wav != Output::NONE) {
    argv.push_back("--wav");
    argv.push_back(wav == Output::FULL ? "/dev/full" : wav_file.c_str());
  }

  const int status = cli::run_command_line(static_cast<int>(argv.size()), argv.data(), nullptr);
  switch (status) {
    case 0:
      break;
    case 2:
      return 0;  // a usage or output error; the outputs may be cut short
    case 1:
      fail("the module faulted");
    default:
      fail("exit status " + std::to_string(status));
  }
  if (trace == Output::FULL || wav == Output::FULL) {
    fail("an output on a full device, and status 0");
  }
  if (trace == Output::FILE) check_trace(trace_file);
  if (wav == Output::FILE) check_wav(wav_file);
  check_shots(shots);
  return 0;
}
