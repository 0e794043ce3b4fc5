#include "core/player_state.h"

#include "core/module_data.h"

MODULE_DATA constinit PlayerState g_player{};

void set_start_values() {
  g_player.running = 1;
  g_player.player_thread = -1;
  g_player.control_thread = -1;
  g_player.active = 1;
  g_player.volume_percent = 100;
  g_player.rng_state = 92384729;
  g_player.pcm_end = PCM_HALF_BYTES;
  // No descriptor yet: a teardown before the first track must not close 0.
  g_player.file_handle = -1;
  g_player.scan_handle = -1;
  g_player.pcm_keep = -1;
}
