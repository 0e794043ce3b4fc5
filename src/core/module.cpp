#include "core/module.h"

#include "core/teardown.h"
#include "platform/services.h"

extern "C" const ModuleInfo module_info = {
    MODULE_ATTRIBUTES, MODULE_VERSION_MINOR, MODULE_VERSION_MAJOR, "VORNAX", 0, 0, 0, 0, 0,
};

namespace {

constexpr uint32_t MODULE_START_DELAY_US = 10000;
// What module_stop returns to keep the module loaded.
constexpr int MODULE_STOP_REFUSED = 1;

void end_thread(int32_t thread_id) {
  if (thread_id >= 0) sceKernelTerminateDeleteThread(thread_id);
}

}  // namespace

// Counted as a library call: a shutdown made during its 10 ms delay must
// not unload the module under the loader's thread.
int module_start(uint32_t args, void* argp) {
  set_start_values();
  ++g_player.library_calls;
  g_player.player_thread = sceKernelCreateThread("VORNAX_Thread", player_thread_main,
                                                 THREAD_PRIORITY, THREAD_STACK_SIZE, 0, nullptr);
  if (g_player.player_thread >= 0) sceKernelStartThread(g_player.player_thread, args, argp);
  sceKernelDelayThread(MODULE_START_DELAY_US);
  g_player.control_thread = sceKernelCreateThread("VORMAIN_Thread", control_thread_main,
                                                  THREAD_PRIORITY, THREAD_STACK_SIZE, 0, nullptr);
  if (g_player.control_thread >= 0) sceKernelStartThread(g_player.control_thread, args, argp);
  --g_player.library_calls;
  return 0;
}

// Runs in the thread that unloads the module. No thread of the module may
// run on once its code is gone, so the stop ends every module thread other
// than the caller. When the system stops the module from outside (no road
// is inside its unload), it waits as a road does until no other module's
// thread is inside its code and the player has stored any descriptor it
// was opening; if that cannot be made sure, it refuses the stop (1) and the
// module stays as it was. Otherwise both threads are ended, what they held
// is given back, and the teardown is kept from any road that comes later.
int module_stop(uint32_t, void*) {
  if (g_player.unloading == 0) {
    if (!wait_until_quiet(true)) return MODULE_STOP_REFUSED;
    // A road under way is ended with its thread below.
    g_player.teardown_road = TEARDOWN_SYSTEM;
    end_thread(g_player.player_thread);
    end_thread(g_player.control_thread);
    // Even after a road that released already: the control thread ended
    // just now may have been in the middle of a scan, and a road whose
    // unload failed may have left a reopened file.
    release_resources();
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
