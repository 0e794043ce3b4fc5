// Footprint and latency of the module on the simulator.
//
//   bench_scenarios MAIN_FILE [MORE_FILES...]
//
// Prints one JSON object:
//  * sizes of the state record and of its large parts;
//  * libmad's heap allocations per track, for the module (which lends libmad
//    its buffers) and for the bare loop (which lets libmad allocate);
//  * the deepest stack use of each thread over every run here;
//  * latencies in virtual time, read from the trace and the audio capture,
//    each at several request times spread over blocks and refills: a stop,
//    a new play request and a skip, from the request to the old track's file
//    being closed and to its sound ending; the hot-keys, when the control
//    thread polls the controller.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bare_loop.h"
#include "bench_support.h"
#include "core/player_state.h"
#include "libmad_allocations.h"
#include "module_run.h"
#include "platform/records.h"

namespace {

constexpr char NEXT_FILE[] = "ms0:/next.mp3";
constexpr char PLAYER_THREAD[] = "VORNAX_Thread";
constexpr char CONTROL_THREAD[] = "VORMAIN_Thread";
constexpr int PHASES = 12;

// Request times 2 s into the track and then 43.1 ms apart: they fall at
// every point of a 23.2 ms block and of a 0.51 s refill of 8192 bytes.
sim::Ticks request_offset(int phase) {
  return sim::milliseconds(2000) + phase * sim::microseconds(43100);
}

std::map<std::string, size_t> g_peak_stack;

void note_stacks(sim::Board& board) {
  for (const auto& [name, bytes] : board.kernel().peak_stack_use()) {
    g_peak_stack[name] = std::max(g_peak_stack[name], bytes);
  }
}

double ms_between(sim::Ticks from, sim::Ticks to) { return sim::to_seconds(to - from) * 1000.0; }

sim::Ticks ticks_of_us(int64_t us) { return us * sim::TICKS_PER_MICROSECOND; }

// The first console call named `call` made at or after `from` (by `thread`
// when given), to the microsecond of the trace; -1 when there is none.
sim::Ticks first_call(const sim::Trace& trace, const std::string& call, sim::Ticks from,
                      const std::string& thread = "") {
  for (const sim::TraceRecord& r : trace.records()) {
    if (r.kind != sim::TraceRecord::CALL || r.name != call) continue;
    if (!thread.empty() && r.thread != thread) continue;
    if (r.t_us >= sim::to_microseconds(from)) return std::max(from, ticks_of_us(r.t_us));
  }
  return -1;
}

sim::Ticks sound_end(sim::Board& board) {
  const auto& blocks = bench::played_blocks(board);
  return blocks.empty() ? 0 : blocks.back().end_sample() * sim::TICKS_PER_SAMPLE;
}

struct Series {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
};

void print_series(const char* name, const Series& s, bool last = false) {
  std::printf("\"%s\": [", name);
  for (size_t i = 0; i < s.values.size(); ++i) std::printf("%s%.3f", i ? ", " : "", s.values[i]);
  std::printf("]%s", last ? "" : ", ");
}

// A console playing the main file, run up to `phase`'s request time.
struct Playing {
  sim::Board board;
  sim::Ticks request_time = 0;
  Playing(const std::vector<unsigned char>& input, int phase) {
    bench::start_module(board, false, true);
    board.card().add_file(bench::BENCH_FILE, input);
    board.card().add_file(NEXT_FILE, input);
    bench::request_file(board, bench::BENCH_FILE, false);
    board.run_until(board.now() + request_offset(phase));
    request_time = board.now();
  }
  ~Playing() { note_stacks(board); }
};

bool control_thread_polls(const std::vector<unsigned char>& input) {
  Playing p(input, 0);
  return first_call(p.board.trace(), "sceCtrlPeekBufferPositive", 0, CONTROL_THREAD) >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_scenarios MAIN_FILE [MORE_FILES...]\n");
    return 2;
  }
  std::vector<std::vector<unsigned char>> inputs;
  for (int i = 1; i < argc; ++i) inputs.push_back(bench::read_input(argv[i]));
  const std::vector<unsigned char>& main_input = inputs.front();

  // libmad's allocations: every file played to its end by the module, then
  // the main file by the bare loop.
  int64_t module_allocations = 0;
  {
    sim::Board board;
    bench::start_module(board, false, false);
    for (size_t i = 0; i < inputs.size(); ++i) {
      const std::string path = "ms0:/input" + std::to_string(i) + ".mp3";
      board.card().add_file(path, inputs[i]);
    }
    bench::start_counting_libmad_allocations();
    for (size_t i = 0; i < inputs.size(); ++i) {
      bench::request_file(board, "ms0:/input" + std::to_string(i) + ".mp3", false);
      bench::run_until_idle(board, sim::seconds(600));
    }
    module_allocations = bench::libmad_allocations();
    note_stacks(board);
  }
  bench::start_counting_libmad_allocations();
  bench::bare_decode(main_input.data(), main_input.size(), false);
  const int64_t bare_allocations = bench::libmad_allocations();

  Series stop_close, stop_silence, play_close, play_silence, play_new_sound, skip_close,
      skip_silence;
  for (int phase = 0; phase < PHASES; ++phase) {
    {
      Playing p(main_input, phase);
      bench::request_stop(p.board);
      bench::run_until_idle(p.board, sim::seconds(5));
      stop_close.add(
          ms_between(p.request_time, first_call(p.board.trace(), "sceIoClose", p.request_time)));
      stop_silence.add(ms_between(p.request_time, sound_end(p.board)));
    }
    {
      Playing p(main_input, phase);
      const size_t blocks_before = bench::played_blocks(p.board).size();
      bench::request_file(p.board, NEXT_FILE, false);
      p.board.run_for(sim::seconds(1));
      // The output calls and the captured blocks correspond one to one: the
      // old track's blocks are those whose call came before the new open.
      const auto& records = p.board.trace().records();
      size_t old_blocks = 0;
      for (const sim::TraceRecord& r : records) {
        if (r.kind != sim::TraceRecord::CALL) continue;
        if (r.name == "sceIoOpen" && r.t_us >= sim::to_microseconds(p.request_time)) break;
        if (r.name == "sceAudioOutputPannedBlocking" && r.thread == PLAYER_THREAD) ++old_blocks;
      }
      const auto& blocks = bench::played_blocks(p.board);
      if (old_blocks < blocks_before || old_blocks >= blocks.size()) {
        std::fprintf(stderr, "bench_scenarios: the new track's blocks were not found\n");
        return 1;
      }
      play_close.add(
          ms_between(p.request_time, first_call(p.board.trace(), "sceIoClose", p.request_time)));
      play_silence.add(
          ms_between(p.request_time, blocks[old_blocks - 1].end_sample() * sim::TICKS_PER_SAMPLE));
      play_new_sound.add(
          ms_between(p.request_time, blocks[old_blocks].start_sample * sim::TICKS_PER_SAMPLE));
    }
    {
      Playing p(main_input, phase);
      bench::request_next(p.board);
      bench::run_until_idle(p.board, sim::seconds(5));
      skip_close.add(
          ms_between(p.request_time, first_call(p.board.trace(), "sceIoClose", p.request_time)));
      skip_silence.add(ms_between(p.request_time, sound_end(p.board)));
    }
  }

  // Hot-keys: held for 200 ms from the request time, as a thumb would.
  const bool hotkeys = control_thread_polls(main_input);
  Series pause_call, pause_silence, next_close;
  if (hotkeys) {
    for (int phase = 0; phase < PHASES; ++phase) {
      {
        Playing p(main_input, phase);
        p.board.controller().set_buttons(BUTTON_NOTE | BUTTON_L);
        p.board.run_for(sim::milliseconds(200));
        p.board.controller().set_buttons(0);
        p.board.run_for(sim::seconds(1));
        pause_call.add(
            ms_between(p.request_time, first_call(p.board.trace(), "sceKernelSuspendThread",
                                                  p.request_time, CONTROL_THREAD)));
        pause_silence.add(ms_between(p.request_time, sound_end(p.board)));
      }
      {
        Playing p(main_input, phase);
        p.board.controller().set_buttons(BUTTON_NOTE | BUTTON_R);
        p.board.run_for(sim::milliseconds(200));
        p.board.controller().set_buttons(0);
        bench::run_until_idle(p.board, sim::seconds(5));
        next_close.add(ms_between(p.request_time,
                                  first_call(p.board.trace(), "sceIoClose", p.request_time)));
      }
    }
  }

  std::printf(
      "{\"sizes\": {\"PlayerState\": %zu, \"mad_stream\": %zu, \"mad_frame\": %zu, "
      "\"mad_synth\": %zu, \"input_buffer\": %zu, \"main_data\": %zu, \"overlap\": %zu, "
      "\"pcm_buffer\": %zu, \"track_list\": %zu}, ",
      sizeof(PlayerState), sizeof(mad_stream), sizeof(mad_frame), sizeof(mad_synth),
      sizeof g_player.input_buffer, sizeof g_player.main_data, sizeof g_player.overlap,
      sizeof g_player.pcm_buffer, sizeof g_player.track_names + sizeof g_player.shuffle_history);
  std::printf("\"tracks\": %zu, \"libmad_allocations\": {\"module\": %lld, \"bare\": %lld}, ",
              inputs.size(), static_cast<long long>(module_allocations),
              static_cast<long long>(bare_allocations));
  std::printf("\"peak_stack\": {");
  bool first = true;
  for (const auto& [name, bytes] : g_peak_stack) {
    std::printf("%s\"%s\": %zu", first ? "" : ", ", name.c_str(), bytes);
    first = false;
  }
  std::printf("}, \"latency_ms\": {");
  print_series("stop_close", stop_close);
  print_series("stop_silence", stop_silence);
  print_series("play_close", play_close);
  print_series("play_silence", play_silence);
  print_series("play_new_sound", play_new_sound);
  print_series("skip_close", skip_close);
  print_series("skip_silence", skip_silence, !hotkeys);
  if (hotkeys) {
    print_series("hotkey_pause_call", pause_call);
    print_series("hotkey_pause_silence", pause_silence);
    print_series("hotkey_next_close", next_close, true);
  }
  std::printf("}, \"hotkeys\": %s}\n", hotkeys ? "true" : "false");
  return 0;
}
