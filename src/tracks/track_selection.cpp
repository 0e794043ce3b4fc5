#include "tracks/track_selection.h"

#include "core/player_state.h"

namespace {

bool in_history(int32_t index) {
  for (int32_t i = 0; i < g_player.shuffle_count && i < MAX_TRACKS; ++i) {
    if (g_player.shuffle_history[i] == index) return true;
  }
  return false;
}

bool select_sequential() {
  // A start index below -1 counts as -1, and the step past the last entry
  // is taken before it could overflow.
  int32_t next = g_player.track_index < -1 ? 0 : g_player.track_index;
  if (next < g_player.track_count) ++next;
  g_player.track_index = next;
  if (next >= g_player.track_count) {
    if (g_player.repeat == 0) return false;
    reset_shuffle();
  }
  return true;
}

}  // namespace

bool select_next_track() {
  if (g_player.random_mode == 0) return select_sequential();
  if (g_player.shuffle_count >= g_player.track_count) {
    if (g_player.repeat == 0) return false;
    reset_shuffle();
    // The control thread may have switched the order meanwhile.
    if (g_player.random_mode == 0) return select_sequential();
  }
  do {
    g_player.track_index = random_next() % g_player.track_count;
  } while (in_history(g_player.track_index));
  g_player.shuffle_history[g_player.shuffle_count] = g_player.track_index;
  ++g_player.shuffle_count;
  return true;
}

void reset_shuffle() {
  g_player.track_index = 0;
  g_player.shuffle_count = 0;
  for (int32_t i = 0; i < g_player.track_count && i < MAX_TRACKS; ++i) {
    g_player.shuffle_history[i] = -1;
  }
}

int32_t random_next() {
  const uint64_t x = static_cast<uint64_t>(g_player.rng_state) * 0x0F25A00Du + 0x12A9Fu;
  g_player.rng_state = static_cast<uint32_t>(x);
  return static_cast<int32_t>((x >> 16) & 0x7FFFFFFF);
}

void random_seed(uint32_t seed) { g_player.rng_state = seed; }
