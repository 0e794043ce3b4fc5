#include "playback/track_change.h"

#include <string.h>

#include "core/player_state.h"
#include "platform/services.h"
#include "playback/decoder.h"
#include "playback/pcm_output.h"
#include "playback/track_skip.h"
#include "tracks/track_list.h"
#include "tracks/track_selection.h"

namespace player {
namespace {

// The serial of the next track: never 0, which means "no track" to a skip.
int32_t next_serial(int32_t serial) {
  const uint32_t next = static_cast<uint32_t>(serial) + 1;
  return next > static_cast<uint32_t>(INT32_MAX) ? 1 : static_cast<int32_t>(next);
}

}  // namespace

Block choose(Progress& p, Opening& o, bool continuing) {
  const bool prepared = o.owns_file && g_player.request_made == 0 && g_player.active != 0 &&
                        g_player.track_count != 0;
  if (!prepared) {
    const bool list_ended = o.list_ended && g_player.request_made == 0;
    drop(o);
    if (g_player.active == 0) return Block::IDLE;
    if (g_player.track_count != 0) {
      if (list_ended || !select_next_track()) return Block::IDLE;
      compose_track_path();
      g_player.open_request = 1;
    } else {
      continuing = false;  // a single file's next track is always a request
    }
    if (g_player.open_request == 0) return Block::IDLE;
    g_player.open_request = 0;
    // Taken now: a play request made while the file opens stores its own.
    o.begin = g_player.seek_pending != 0 ? g_player.position : 0;
    g_player.seek_pending = 0;
    o.step = OpenStep::OPEN;
  }
  // A change someone asked for: what the track before left queued is heard
  // first, and the new track starts a half of its own.
  if (!continuing && !pcm_play_out()) {
    drop(o);
    return Block::TEARDOWN;
  }
  // Numbered before the open, so that a skip asked for while the card works
  // names this track; playing only once the file is open, and only if no
  // play request or stop came meanwhile (that track ends at once).
  g_player.track_serial = next_serial(g_player.track_serial);
  g_player.playing = 0;
  for (;;) {
    // Playing from the moment its file is open (a release may then give it
    // up), unless a request came meanwhile.
    if (o.owns_file && !o.open_failed && g_player.request_made == 0) g_player.playing = 1;
    if (o.step == OpenStep::READY) break;
    open_step(o);
  }
  p = o.track;
  const int32_t kept = o.kept;
  const bool from_start = o.begin == 0;
  const bool open_failed = o.open_failed;
  o = Opening{};
  o.blocks = g_player.pcm_blocks;
  if (open_failed) {
    g_player.playing = 0;
    g_player.active = 0;
    return Block::IDLE;
  }
  if (g_player.request_made != 0) return Block::TRACK_END;
  decoder_prepare();
  if (!continuing) pcm_reset();
  pcm_start_track(from_start ? p.skip : 0, -1);
  if (kept < 0) return Block::DECODE;  // nothing kept of the head: the first refill reads
  // The head's bytes go to the decoder as they are, as if a refill had
  // brought them; a file the head holds whole has reached its end.
  memcpy(g_player.input_buffer, g_player.next_input + kept, static_cast<size_t>(p.leftover));
  p.read_count = p.leftover;
  p.leftover = 0;
  return after_read(p);
}

bool loops(const Progress& p) {
  return p.finished && repeating_single_file() && !p.read_failed && p.frames_played != 0 &&
         g_player.file_handle >= 0;
}

Block track_end(Progress& p, const Opening& o) {
  if (p.draining) g_player.playing = 0;
  p.draining = false;
  // The next track's file is open in its place: this one's was closed first.
  if (o.owns_file) return Block::CHOOSE;
  // The track is over: a release made for it has nothing left to reopen.
  g_player.file_released = 0;
  // Marked closed before the close, which blocks: a caller running meanwhile
  // must not close the descriptor again or reopen over it.
  const int32_t file = g_player.file_handle;
  g_player.file_handle = -1;
  if (file >= 0) sceIoClose(file);
  return Block::CHOOSE;
}

}  // namespace player
