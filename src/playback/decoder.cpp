#include "playback/decoder_memory.h"

#include <string.h>

#include "core/player_state.h"

void attach_decoder_memory() {
  memset(g_player.overlap, 0, sizeof g_player.overlap);
  g_player.stream.main_data = &g_player.main_data;
  g_player.frame.overlap = &g_player.overlap;
}

void detach_decoder_memory() {
  g_player.stream.main_data = nullptr;
  g_player.frame.overlap = nullptr;
}
