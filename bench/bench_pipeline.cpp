// The module's pipeline, measured: the player thread on the simulator plays
// one file to its end in virtual time, the audio device keeping only the
// timing of each block. The control thread is suspended once its start-up is
// over, so that its 50 ms polls do not count here (a whole vornax-sim run
// counts them).
//
//   bench_pipeline FILE [--repeat N] [--hash]
//
// The measured region is the request and the run until the player is idle
// again; loading the module and the control thread's start-up are outside
// it. Prints one JSON line like bench_bare's; with --hash, one more run keeps
// the samples and hashes the blocks the channel received.
#include <cinttypes>
#include <cstdio>

#include "bench_support.h"
#include "module_run.h"

namespace {

struct PipelineResult {
  int64_t blocks = 0;
  double virtual_seconds = 0;
  bool finished = false;
  double cpu_seconds = 0;
};

PipelineResult play_once(const std::vector<unsigned char>& input, bool keep_samples,
                         bench::BlockHash* hash) {
  sim::Board board;
  bench::start_module(board, keep_samples, false);
  bench::suspend_control_thread(board);
  board.card().add_file(bench::BENCH_FILE, input);
  PipelineResult result;
  const sim::Ticks start = board.now();
  result.cpu_seconds = bench::timed([&] {
    bench::request_file(board, bench::BENCH_FILE, false);
    result.finished = bench::run_until_idle(board, sim::seconds(600));
  });
  result.virtual_seconds = sim::to_seconds(board.now() - start);
  result.blocks = static_cast<int64_t>(bench::played_blocks(board).size());
  if (hash != nullptr) {
    for (const sim::CapturedBlock& b : bench::played_blocks(board)) {
      hash->add(reinterpret_cast<const unsigned char*>(b.samples.data()),
                b.samples.size() * sizeof(int16_t));
    }
  }
  if (!board.faults().empty()) {
    std::fprintf(stderr, "bench_pipeline: fault: %s\n", board.faults().front().c_str());
    result.finished = false;
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options =
      bench::parse_options(argc, argv, "bench_pipeline FILE [--repeat N] [--hash]");
  const std::vector<unsigned char> input = bench::read_input(options.file);

  PipelineResult result;
  const double cpu = bench::least_of(options.repeat, [&] {
    result = play_once(input, false, nullptr);
    return result.cpu_seconds;
  });
  bench::BlockHash hash;
  if (options.hash) play_once(input, true, &hash);

  std::printf("{\"program\": \"pipeline\", \"blocks\": %" PRId64
              ", \"virtual_seconds\": %.6f, \"finished\": %s, \"cpu_seconds\": %.6f, "
              "\"hash\": \"%016" PRIx64 "\"}\n",
              result.blocks, result.virtual_seconds, result.finished ? "true" : "false", cpu,
              options.hash ? hash.value : 0);
  return result.finished ? 0 : 1;
}
