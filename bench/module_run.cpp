#include "module_run.h"

#include "core/player_state.h"
#include "platform/services.h"
#include "vornax.h"

namespace bench {

void start_module(sim::Board& console, bool keep_samples, bool keep_trace) {
  console.set_clock_seconds(1);
  console.audio().set_discard_samples(!keep_samples);
  console.trace().set_keep(keep_trace);
  console.loader().load();
  console.run_for(sim::milliseconds(8500));
}

void request_file(sim::Board& console, const std::string& path, bool repeat) {
  console.run_in_thread(sim::ThreadMode::KERNEL, [&] {
    player_play_file(path.c_str(), repeat ? VORNAX_MODE_REPEAT : VORNAX_MODE_ONCE, 0);
  });
}

void request_stop(sim::Board& console) {
  console.run_in_thread(sim::ThreadMode::KERNEL, [] { player_stop(); });
}

void request_next(sim::Board& console) {
  console.run_in_thread(sim::ThreadMode::KERNEL, [] { player_next(); });
}

void suspend_control_thread(sim::Board& console) {
  console.run_in_thread(sim::ThreadMode::KERNEL,
                        [] { sceKernelSuspendThread(g_player.control_thread); });
}

bool run_until_idle(sim::Board& console, sim::Ticks limit) {
  const sim::Ticks deadline = console.now() + limit;
  while (g_player.active != 0 || g_player.playing != 0 || g_player.file_handle >= 0) {
    if (console.now() >= deadline || !console.faults().empty()) return false;
    console.run_for(sim::milliseconds(50));
  }
  return true;
}

const std::vector<sim::CapturedBlock>& played_blocks(sim::Board& console) {
  return console.audio().blocks(g_player.audio_channel);
}

}  // namespace bench
