#include "playback/decoder.h"

#include <string.h>

#include "core/player_state.h"

namespace {

// After mad_stream_init and mad_frame_init: point the records at the fixed
// buffers and clear the overlap.
void lend_memory() {
  memset(g_player.overlap, 0, sizeof g_player.overlap);
  g_player.stream.main_data = &g_player.main_data;
  g_player.frame.overlap = &g_player.overlap;
}

// Before mad_frame_finish and mad_stream_finish.
void take_memory_back() {
  g_player.stream.main_data = nullptr;
  g_player.frame.overlap = nullptr;
}

}  // namespace

void decoder_prepare() {
  decoder_finish();
  mad_stream_init(&g_player.stream);
  mad_frame_init(&g_player.frame);
  mad_synth_init(&g_player.synth);
  lend_memory();
}

void decoder_finish() {
  take_memory_back();
  mad_frame_finish(&g_player.frame);
  mad_stream_finish(&g_player.stream);
}
