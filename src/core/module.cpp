#include "core/module.h"

#include "core/failed_call_pacing.h"
#include "platform/services.h"
#include "playback/decoder.h"
#include "playback/pcm_output.h"

extern "C" const ModuleInfo module_info = {
    MODULE_ATTRIBUTES, MODULE_VERSION_MINOR, MODULE_VERSION_MAJOR, "VORNAX", 0, 0, 0, 0, 0,
};

namespace {

constexpr uint32_t MODULE_START_DELAY_US = 10000;
// How long a teardown waits for library calls under way: two seconds.
constexpr int32_t MAX_CALLER_WAITS = 2000000 / static_cast<int32_t>(BLOCK_DURATION_US);

void end_thread(int32_t thread_id) {
  if (thread_id >= 0) sceKernelTerminateDeleteThread(thread_id);
}

// A scan cut short by the end of its thread leaves its folder open.
void close_scan_folder() {
  if (g_player.scan_handle < 0) return;
  const int32_t folder = g_player.scan_handle;
  g_player.scan_handle = -1;
  sceIoDclose(folder);
}

}  // namespace

int module_start(uint32_t args, void* argp) {
  set_start_values();
  g_player.player_thread = sceKernelCreateThread("VORNAX_Thread", player_thread_main,
                                                 THREAD_PRIORITY, THREAD_STACK_SIZE, 0, nullptr);
  if (g_player.player_thread >= 0) sceKernelStartThread(g_player.player_thread, args, argp);
  sceKernelDelayThread(MODULE_START_DELAY_US);
  g_player.control_thread = sceKernelCreateThread("VORMAIN_Thread", control_thread_main,
                                                  THREAD_PRIORITY, THREAD_STACK_SIZE, 0, nullptr);
  if (g_player.control_thread >= 0) sceKernelStartThread(g_player.control_thread, args, argp);
  return 0;
}

// Runs in the thread that unloads the module. No thread of the module may
// run on once its code is gone, so the stop ends every module thread other
// than the caller. When the system stops the module from outside (no road
// is inside its unload), both threads are ended, and the teardown is taken
// here unless a road already ran.
int module_stop(uint32_t, void*) {
  if (g_player.unloading == 0) {
    const bool first = take_teardown(TEARDOWN_SYSTEM);
    end_thread(g_player.player_thread);
    end_thread(g_player.control_thread);
    if (first) release_resources();
    // Even after a road whose unload failed: the control thread it left
    // polling may have been ended in the middle of a scan just now.
    close_scan_folder();
    return 0;
  }
  switch (static_cast<TeardownRoad>(g_player.teardown_road)) {
    case TEARDOWN_PLAYER:
      // The player thread is the caller; the control thread is still polling.
      end_thread(g_player.control_thread);
      break;
    case TEARDOWN_CONTROL:
      // The control thread is the caller and has ended the player thread.
      break;
    case TEARDOWN_NONE:
    case TEARDOWN_SYSTEM:
      break;
  }
  return 0;
}

void unload_self() {
  // A library call still waiting on the card in another module's thread
  // would return into code that is gone: wait for it, one block's time at a
  // time and two seconds at most, then give back what it left open. (The
  // control thread's own folder request is ended with the thread.)
  for (int32_t waits = 0; g_player.card_calls - g_player.control_scanning > 0 && waits < MAX_CALLER_WAITS;
       ++waits) {
    if (!wait_after_failed_call()) break;
  }
  release_resources();
  g_player.unloading = 1;
  sceKernelSelfStopUnloadModule(0, 0, nullptr);
  g_player.unloading = 0;
  // The unload failed and the module stays: the teardown is given back, so
  // that the other road (or this one, again) can still end the module.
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
