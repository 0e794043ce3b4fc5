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
  // Any start index a caller left is brought into -1..track_count-1 before
  // the step, so the step cannot overflow and never yields a negative slot;
  // past the end the index rests at track_count.
  int32_t current = g_player.track_index;
  if (current < -1) current = -1;
  if (current > g_player.track_count - 1) current = g_player.track_count - 1;
  const int32_t next = current + 1;
  g_player.track_index = next;
  if (next >= g_player.track_count) {
    if (g_player.repeat == 0) return false;
    reset_shuffle();
  }
  return true;
}

}  // namespace

bool select_next_track() {
  // No list (nothing to divide by), or one longer than the history: the
  // scan never makes one, and selection would write past the history.
  if (g_player.track_count < 1 || g_player.track_count > MAX_TRACKS) return false;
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
