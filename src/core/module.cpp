#include "core/module.h"

#include "platform/console.h"
#include "playback/decoder_memory.h"

extern "C" const ModuleInfo module_info = {
    MODULE_ATTRIBUTES, MODULE_VERSION_MINOR, MODULE_VERSION_MAJOR, "VORNAX", 0, 0, 0, 0, 0,
};

namespace {

constexpr uint32_t MODULE_START_DELAY_US = 10000;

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
  g_player.unloading = 1;
  sceKernelSelfStopUnloadModule(0, 0, nullptr);
  g_player.unloading = 0;
}

bool take_teardown(TeardownRoad road) {
  if (g_player.teardown_road != TEARDOWN_NONE) return false;
  g_player.teardown_road = road;
  return true;
}

void release_resources() {
  close_scan_folder();
  if (g_player.channel_reserved != 0) {
    sceAudioChRelease(g_player.audio_channel);
    g_player.channel_reserved = 0;
  }
  detach_decoder_memory();
  mad_frame_finish(&g_player.frame);
  mad_stream_finish(&g_player.stream);
}
