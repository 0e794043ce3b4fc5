/*
 * Decides after each read whether to feed on or end the file; a skip request for the current track
 * ends it first.
 */
#include "playback/track_skip.h"

#include "core/player_state.h"

namespace player {

bool take_skip() {
  // Zero means no request; one naming another track's serial is left pending, not cleared.
  if (g_player.skip_request == 0 || g_player.skip_request != g_player.track_serial) return false;
  g_player.skip_request = 0;
  return true;
}

bool repeating_single_file() { return g_player.repeat != 0 && g_player.track_count == 0; }

Block after_read(Progress& p) {
  p.skipped = false;
  if (take_skip()) {
    p.skipped = true;
    return Block::FILE_END;
  }
  if (p.remaining_bytes != 0 && !p.read_failed) return Block::FEED;
  return Block::FILE_END;
}

}  // namespace player
