/*
 * Drives the module on the simulated board for the benchmarks. start_module has to run first. Each
 * request then makes one control-library call on a kernel thread and returns without advancing
 * time, and run_until_idle or the board moves virtual time on. Progress is judged through the
 * shared g_player record, which also names the audio channel that played_blocks reads back.
 */
#include "module_run.h"

#include "core/player_state.h"
#include "platform/services.h"
#include "vornax.h"

namespace bench {

void start_module(sim::Board& board, bool keep_samples, bool keep_trace) {
  board.set_clock_seconds(1);
  board.audio().set_discard_samples(!keep_samples);
  board.trace().set_keep(keep_trace);
  board.loader().load();
  board.run_for(sim::milliseconds(8500));
}

void request_file(sim::Board& board, const std::string& path, bool repeat) {
  board.run_in_thread(sim::ThreadMode::KERNEL, [&] {
    player_play_file(path.c_str(), repeat ? VORNAX_MODE_REPEAT : VORNAX_MODE_ONCE, 0);
  });
}

void request_stop(sim::Board& board) {
  board.run_in_thread(sim::ThreadMode::KERNEL, [] { player_stop(); });
}

void request_next(sim::Board& board) {
  board.run_in_thread(sim::ThreadMode::KERNEL, [] { player_next(); });
}

void suspend_control_thread(sim::Board& board) {
  board.run_in_thread(sim::ThreadMode::KERNEL,
                        [] { sceKernelSuspendThread(g_player.control_thread); });
}

bool run_until_idle(sim::Board& board, sim::Ticks limit) {
  const sim::Ticks deadline = board.now() + limit;
  // Idle needs all three at once: not active, not playing, and no file handle held, since any
  // handle of 0 or more counts as open.
  while (g_player.active != 0 || g_player.playing != 0 || g_player.file_handle >= 0) {
    if (board.now() >= deadline || !board.faults().empty()) return false;
    board.run_for(sim::milliseconds(50));
  }
  return true;
}

const std::vector<sim::CapturedBlock>& played_blocks(sim::Board& board) {
  return board.audio().blocks(g_player.audio_channel);
}

}  // namespace bench
