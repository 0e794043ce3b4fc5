#include "core/teardown.h"

#include "core/failed_call_pacing.h"
#include "platform/services.h"
#include "playback/decoder.h"
#include "playback/pcm_output.h"

namespace {

// How long a teardown waits for callers to leave the module: two seconds.
constexpr int32_t MAX_QUIET_WAITS = 2000000 / static_cast<int32_t>(BLOCK_DURATION_US);
// Release and wait, until nothing is held: a call under way at the first
// release can leave one file (a reopen), and no later call can open one.
constexpr int32_t RELEASE_ROUNDS = 3;

// A scan cut short by the end of its thread leaves its folder open.
void close_scan_folder() {
  if (g_player.scan_handle < 0) return;
  const int32_t folder = g_player.scan_handle;
  g_player.scan_handle = -1;
  sceIoDclose(folder);
}

bool holds_anything() {
  return g_player.file_handle >= 0 || g_player.scan_handle >= 0 || g_player.channel_reserved != 0;
}

}  // namespace

bool wait_until_quiet(bool settle) {
  bool waited = false;
  for (int32_t waits = 0;; ++waits) {
    const bool quiet = g_player.library_calls == 0 && g_player.player_opens == 0;
    if (quiet && (waited || !settle)) return true;
    if (waits == MAX_QUIET_WAITS) return false;
    // A paused player inside an open would never store its descriptor;
    // resumed, it does (the resume fails harmlessly when it is not paused).
    if (g_player.player_opens != 0) sceKernelResumeThread(g_player.player_thread);
    // A kernel that cannot wait leaves only what was seen: going on when
    // nothing is inside, staying when something is.
    if (!wait_after_failed_call()) return quiet;
    waited = true;
  }
}

void unload_self() {
  // What a call that returned during the wait left behind (a reopened file)
  // is released in the next round; a call that came in during the release's
  // card calls is waited for in its turn. Opening calls are refused by now,
  // so a round that finds nothing held is the last.
  bool quiet = false;
  for (int32_t round = 0; round < RELEASE_ROUNDS; ++round) {
    release_resources();
    quiet = wait_until_quiet(true);
    if (!quiet || !holds_anything()) break;
  }
  if (quiet && !holds_anything()) {
    g_player.unloading = 1;
    sceKernelSelfStopUnloadModule(0, 0, nullptr);
    g_player.unloading = 0;
  } else {
    // A caller may still be inside, or may still use the file: only what
    // the ended player alone used is given back.
    pcm_release_channel();
    decoder_finish();
  }
  // The module stays: the teardown is given back, so that the other road
  // (or this one, again) can still end the module.
  g_player.teardown_road = TEARDOWN_NONE;
}

bool take_teardown(TeardownRoad road) {
  if (g_player.teardown_road != TEARDOWN_NONE) return false;
  g_player.teardown_road = road;
  return true;
}

void release_resources() {
  close_scan_folder();
  // The game's exit and a system stop end the player wherever it is, in the
  // middle of a track too; its file would stay open after the unload.
  if (g_player.file_handle >= 0) {
    const int32_t file = g_player.file_handle;
    g_player.file_handle = -1;
    sceIoClose(file);
  }
  pcm_release_channel();
  decoder_finish();
}
