// The control thread, "VORMAIN_Thread": the module's front panel.
//
//   Start delay (8 s) -> load the music folder, paused -> poll every 50 ms:
//     exit watch -> controller -> combinations -> feedback text
//
// It keeps its own state on its stack; what it shares with the player
// thread goes through g_player and the control library, called right here
// in this thread. It ends only when the module unloads.
#include "panel/control_thread.h"

#include <stdio.h>
#include <string.h>

#include "core/failed_call_pacing.h"
#include "core/player_state.h"
#include "core/teardown.h"
#include "panel/hot_keys.h"
#include "panel/text_overlay.h"
#include "platform/services.h"
#include "tracks/track_selection.h"
#include "vornax.h"

namespace {

constexpr char MUSIC_FOLDER[] = "ms0:/PSP/MUSIC/";
constexpr uint32_t START_DELAY_US = 8000000;
constexpr uint32_t POLL_PERIOD_US = 50000;
constexpr char EXIT_THREAD_NAME[] = "SceKernelLoadExecThread";

constexpr int CLOCK_PRESETS = 4;
constexpr int32_t START_PRESET = 1;  // the console's own 222/111, not applied at start

// Feedback stays up for 35 polls (about 1.75 s), redrawn on each because
// the game's next frame paints over it.
constexpr int32_t OSD_POLLS = 35;
constexpr int32_t TEXT_ROW = 265;
constexpr int32_t ORDER_TEXT_COLUMN = 43;  // "RAND" / "SEQ ": columns 43..46
constexpr int32_t CLOCK_TEXT_COLUMN = 48;  // "ccc:bbb": columns 48..54
constexpr uint32_t TEXT_FOREGROUND = 0xFFFFFF;
constexpr uint32_t TEXT_BACKGROUND = 0;
constexpr int CLOCK_TEXT_SIZE = 8;  // "%03d:%03d" and the NUL

// The system creates its program-loading thread last, so it sits at the
// end of the list, past any short one. 256 ids (1 KiB of this thread's
// 16 KiB stack) are far more than a game runs at once; the list call cannot
// start past an offset, so should the system ever report more, the ones
// beyond the list are not examined.
constexpr int THREAD_ID_LIST_SIZE = 256;

struct Panel {
  const int32_t cpu_clock_mhz[CLOCK_PRESETS] = {133, 222, 266, 333};
  const int32_t bus_clock_mhz[CLOCK_PRESETS] = {66, 111, 133, 166};
  int32_t clock_preset = START_PRESET;
  uint32_t last_buttons = 0;  // last sample that was non-zero and new
  int32_t mode_osd_polls = 0;
  int32_t clock_osd_polls = 0;
};

// Scratch for the exit watch, reused on every poll.
struct ThreadScan {
  int32_t ids[THREAD_ID_LIST_SIZE];
  ThreadStatus status;
};

bool holds(uint32_t buttons, uint32_t combination) { return (buttons & combination) == combination; }

// The game is gone: end the player wherever it is, give back its file, the
// channel and the decoder, and unload. One teardown road at a time.
void leave_with_the_game() {
  if (!take_teardown(TEARDOWN_CONTROL)) return;
  // The player is ended only once it has stored any descriptor it was
  // opening, and no caller is inside the module.
  if (wait_until_quiet(false)) {
    sceKernelTerminateDeleteThread(g_player.player_thread);
    unload_self();
  } else {
    g_player.teardown_road = TEARDOWN_NONE;
  }
  // Back here only if the module stays: keep polling; the next poll that
  // still finds the game gone tries again.
}

// Nothing can pace the poll loop any more: the thread ends through its
// teardown road, as when the game exits; should the unload fail, the thread
// ends all the same.
int end_without_delays() {
  leave_with_the_game();
  return 0;
}

void watch_for_exit(ThreadScan& scan) {
  int32_t count = 0;
  sceKernelGetThreadmanIdList(THREAD_LIST_THREADS, scan.ids, THREAD_ID_LIST_SIZE, &count);
  const int32_t examined = count < THREAD_ID_LIST_SIZE ? count : THREAD_ID_LIST_SIZE;
  for (int32_t i = 0; i < examined; ++i) {
    // A failed query leaves the cleared record, whose empty name matches nothing.
    memset(&scan.status, 0, sizeof scan.status);
    scan.status.size = sizeof scan.status;
    sceKernelReferThreadStatus(scan.ids[i], &scan.status);
    scan.status.name[THREAD_NAME_SIZE - 1] = '\0';
    if (strcmp(scan.status.name, EXIT_THREAD_NAME) == 0) leave_with_the_game();
  }
}

// The thread's one blocking call. A delay that fails at once (a console
// emulator may lack the service) would make the poll loop spin and starve
// the game: the thread waits one block's time instead. False when that
// fails too.
bool delay(uint32_t microseconds) {
  return sceKernelDelayThread(microseconds) >= 0 || wait_after_failed_call();
}

uint32_t peek_buttons() {
  CtrlSample sample;
  memset(&sample, 0, sizeof sample);
  sceCtrlPeekBufferPositive(&sample, 1);
  return sample.buttons;
}

void act(Panel& panel, HotKeyAction action) {
  switch (action) {
    case HotKeyAction::PAUSE:
      player_set_pause(g_player.paused == 0 ? 1 : 0);
      return;
    case HotKeyAction::NEXT:
      player_next();
      return;
    case HotKeyAction::ORDER:
      g_player.random_mode = g_player.random_mode == 0 ? 1 : 0;
      panel.mode_osd_polls = OSD_POLLS;
      // A fresh cycle from before entry 0: the next choice is entry 0 in
      // order, or a random entry when shuffling. The skip ends the track that
      // plays now at the player's next read.
      reset_shuffle();
      g_player.track_index = g_player.track_index - 1;
      player_next();
      return;
    case HotKeyAction::CLOCK:
      panel.clock_preset = (panel.clock_preset + 1) % CLOCK_PRESETS;
      panel.clock_osd_polls = OSD_POLLS;
      scePowerSetCpuClockFrequency(panel.cpu_clock_mhz[panel.clock_preset]);
      scePowerSetBusClockFrequency(panel.bus_clock_mhz[panel.clock_preset]);
      return;
  }
}

// Each combination is tested on its own, so one sample can do several things.
void act_on(Panel& panel, uint32_t buttons) {
  for (const HotKey& key : HOT_KEYS) {
    if (holds(buttons, key.combination)) act(panel, key.action);
  }
}

void show_feedback(Panel& panel) {
  if (panel.mode_osd_polls != 0) {
    draw_text(ORDER_TEXT_COLUMN, TEXT_ROW, g_player.random_mode != 0 ? "RAND" : "SEQ ",
              TEXT_FOREGROUND, TEXT_BACKGROUND);
    --panel.mode_osd_polls;
  }
  if (panel.clock_osd_polls != 0) {
    char text[CLOCK_TEXT_SIZE];
    sprintf(text, "%03d:%03d", panel.cpu_clock_mhz[panel.clock_preset],
            panel.bus_clock_mhz[panel.clock_preset]);
    draw_text(CLOCK_TEXT_COLUMN, TEXT_ROW, text, TEXT_FOREGROUND, TEXT_BACKGROUND);
    --panel.clock_osd_polls;
  }
}

}  // namespace

int control_thread_main(uint32_t, void*) {
  // Plain stores: the player thread is asleep and nothing is suspended yet.
  g_player.paused = 1;
  g_player.random_mode = 0;
  if (!delay(START_DELAY_US)) return end_without_delays();
  // Music ready but silent. The start index 0 makes entry 1 the first one
  // played in order; the names and count are not used by the library.
  // A caller's folder being scanned right now is what plays instead: the
  // request is refused (one scan at a time), and that list is not paused.
  if (player_play_folder(MUSIC_FOLDER, nullptr, 2, 0, VORNAX_MODE_REPEAT, 0) != VORNAX_ERROR_REFUSED) {
    player_set_pause(1);
  }

  Panel panel;
  ThreadScan scan;
  for (;;) {
    if (!delay(POLL_PERIOD_US)) return end_without_delays();
    watch_for_exit(scan);
    const uint32_t buttons = peek_buttons();
    if (buttons != 0 && buttons != panel.last_buttons) {
      act_on(panel, buttons);
      panel.last_buttons = buttons;
    }
    show_feedback(panel);
  }
}
