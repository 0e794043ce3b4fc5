// The player thread: reads, decodes and plays. It sleeps until a request
// wakes it, then works through its blocks until nothing is left to play.
//
//   Start -> Wake -> Choose -> Decode <-> Refill -> File end
//                      ^         |   ^                |
//                      |         |   +----------------+ (the final data plays out)
//                      +-- Track end
//                                |   a repeating file that played out: Restart -> Decode
//   Idle (sleep) -> Wake;  Wake with running == 0 -> Teardown
//
// A track that ends by itself hands the next one (the list's next entry,
// or the same file again with repeat) the half being filled, so tracks
// follow each other without a gap; the file's head (ID3v2 tag, information
// frame with the encoder's delay and padding) is read once at the open.
// Nothing decoded is ever dropped: at the end of a list or of a file played
// once, at a stop and at a change someone asked for, the partly filled half
// goes to the channel padded with silence.
//
// Other threads reach it only through PlayerState, read at fixed points:
// running at Wake; active at Choose and Decode; playing at Decode;
// skip_request after each read and while the final data plays out; repeat
// and track_count at the end of a file; file_handle at every read, seek and
// close; volume_percent once a block.
//
// Every file call blocks this thread for milliseconds while the card works,
// and any caller may run meanwhile. So the thread numbers a track before it
// opens it (a skip asked for during the open names it), notes a play
// request or a stop made during the open (the track it opened then ends at
// once; it is not said to be playing before the open succeeded), takes the
// start offset before the open (a request made during the open keeps its
// own), and marks its descriptor closed before closing it.
//
// The steps live beside their purpose: the open of a track in
// track_opening, the choice of the next and the end of one in track_change,
// the refill, feed and decode in track_reading, what a skip does in
// track_skip.
#include "playback/player_thread.h"

#include "core/failed_call_pacing.h"
#include "core/teardown.h"
#include "platform/services.h"
#include "playback/pcm_output.h"
#include "playback/player_progress.h"
#include "playback/track_change.h"
#include "playback/track_opening.h"
#include "playback/track_reading.h"
#include "tracks/track_selection.h"

namespace player {
namespace {

// What the thread keeps for itself across its loop.
struct Player {
  Progress progress;
  Opening opening;  // the next track, while it is opened
  // The track before ended by itself: the next one, if any, goes on in the
  // half being filled; with none, what the rate converter holds is played.
  bool moved_on = false;
  // Tracks in a row that reached the end of their data without giving one
  // sample. What a track gives goes on in the half being filled, so the
  // channel's blocks pace the thread as long as tracks give samples; once
  // every entry of a list has ended without one, a repeating list would only
  // go round for ever on file calls, and nothing would be heard. The thread
  // goes idle instead.
  int32_t silent_tracks = 0;
};

// Sleeps until a request wakes the thread. A sleep that fails at once (a
// console emulator may lack the service) would make the idle loop spin at
// priority 8 and starve the game: the thread waits one block's time instead,
// then looks for a request itself and tries the sleep again. False when
// that wait fails too: the thread must end.
bool sleep_until_request() {
  if (sceKernelSleepThread() >= 0) return true;
  for (;;) {
    if (!wait_after_failed_call()) return false;
    if (g_player.wake_request != 0 || g_player.running == 0) return true;
    if (sceKernelSleepThread() >= 0) return true;
  }
}

// Seeds the shuffle, waits for the first request and takes the channel.
Block start() {
  random_seed(static_cast<uint32_t>(sceKernelLibcTime(nullptr)));
  const bool woken = sleep_until_request();
  pcm_reserve_channel();
  g_player.file_handle = -1;
  return woken ? Block::WAKE : Block::TEARDOWN;
}

Block wake(Player& player) {
  g_player.wake_request = 0;
  if (g_player.running == 0) return Block::TEARDOWN;
  if (g_player.stop_request != 0) {
    // A stop made after the request that woke this thread.
    g_player.stop_request = 0;
    return Block::IDLE;
  }
  g_player.active = 1;
  player.silent_tracks = 0;
  return Block::CHOOSE;
}

Block choose_track(Player& player) {
  if (g_player.track_count != 0 && player.silent_tracks >= g_player.track_count) return Block::IDLE;
  const Block next = choose(player.progress, player.opening, player.moved_on);
  if (next != Block::IDLE) player.moved_on = false;
  return next;
}

Block end_track(Player& player) {
  Progress& progress = player.progress;
  if (loops(progress)) return restart(progress);
  if (progress.frames_played != 0) {
    player.silent_tracks = 0;
  } else if (progress.draining || progress.read_failed) {
    ++player.silent_tracks;
  }
  player.moved_on = progress.finished;
  return track_end(progress, player.opening);
}

// The end of a list, of a file played once, or a stop: what is queued is
// heard to its last sample, then the thread sleeps until a request.
Block idle(Player& player) {
  drop(player.opening);
  const bool paced = pcm_play_out();
  player.moved_on = false;
  g_player.playing = 0;
  g_player.active = 0;
  return paced && sleep_until_request() ? Block::WAKE : Block::TEARDOWN;
}

Block step(Player& player, Block block) {
  switch (block) {
    case Block::WAKE: return wake(player);
    case Block::CHOOSE: return choose_track(player);
    case Block::DECODE: return decode(player.progress, player.opening);
    case Block::REFILL: return refill(player.progress);
    case Block::FEED: return feed(player.progress);
    case Block::FILE_END: return file_end(player.progress);
    case Block::TRACK_END: return end_track(player);
    case Block::IDLE: return idle(player);
    case Block::TEARDOWN: break;
  }
  return Block::TEARDOWN;
}

}  // namespace
}  // namespace player

int player_thread_main(uint32_t, void*) {
  using namespace player;
  Player player;
  for (Block block = start(); block != Block::TEARDOWN;) block = step(player, block);
  if (take_teardown(TEARDOWN_PLAYER)) unload_self();
  return 0;
}
