#include "api/control_library.h"

#include <string.h>

#include "core/player_state.h"
#include "platform/caller.h"
#include "platform/services.h"
#include "tracks/track_list.h"

// player_get_resume_info writes addresses into the caller's cells: 32-bit
// words on the console, pointer-sized on a 64-bit host.
static_assert(sizeof(void*) != 4 || sizeof(vornax_address) == 4, "a resume cell is 32 bits");
static_assert(sizeof(vornax_address) >= sizeof(void*), "a resume cell holds an address");

namespace {

// Every exported function holds one of these for its whole run, made before
// anything else: it takes the caller's mode ($k1 on the console), switches
// to kernel mode so that the services the body calls accept the module's
// own record (track_path, folder_path, dir_entry), and puts the caller's
// mode back when the function returns. The caller's pointers are checked
// against the mode it took.
//
// It also counts the call as under way for its whole run, so that the
// module does not unload under it: the count goes up before anything else
// and down as the very last store before the return.
class KernelModeBody {
 public:
  KernelModeBody() : caller_((++g_player.library_calls, enter_kernel_mode())) {}
  ~KernelModeBody() {
    restore_caller_mode(caller_);
    --g_player.library_calls;
  }
  KernelModeBody(const KernelModeBody&) = delete;
  KernelModeBody& operator=(const KernelModeBody&) = delete;

  bool user_caller() const { return caller_is_user_mode(caller_); }
  bool caller_may_pass(const void* address, uint32_t size) const {
    return ::caller_may_pass(caller_, address, size);
  }

 private:
  const CallerMode caller_;
};

// A path taken from a caller, copied out whole before anything is stored:
// a refused path changes nothing, and the caller's bytes are read only once.
struct TakenPath {
  char text[PATH_SIZE];
  int32_t length;
};

// The paths player_get_resume_info hands out, which any caller may pass back.
bool is_own_path(const char* text) {
  return text == g_player.track_path || text == g_player.folder_path;
}

// A path is at most 255 bytes and its NUL, for every caller. A user-mode
// caller's path must also lie in user memory, checked byte by byte up to
// the NUL before each byte is read, unless it is one of the module's own.
bool take_path(const KernelModeBody& body, const char* text, TakenPath& out) {
  if (text == nullptr) return false;
  const bool checked = body.user_caller() && !is_own_path(text);
  for (int32_t i = 0; i < PATH_SIZE; ++i) {
    if (checked && !body.caller_may_pass(text + i, 1)) return false;
    const char c = text[i];
    out.text[i] = c;
    if (c == '\0') {
      out.length = i;
      return true;
    }
  }
  return false;
}

// Copies onto itself too (the resume protocol passes the module's own path).
void store_path(char (&field)[PATH_SIZE], const TakenPath& path) {
  memcpy(field, path.text, static_cast<size_t>(path.length) + 1);
}

// An out cell of a user-mode caller must lie whole in user memory and be
// aligned, as the console's stores require.
template <class Cell>
bool cell_allowed(const KernelModeBody& body, const Cell* cell) {
  if (cell == nullptr) return false;
  if (!body.user_caller()) return true;
  return reinterpret_cast<uintptr_t>(cell) % alignof(Cell) == 0 &&
         body.caller_may_pass(cell, sizeof(Cell));
}

void apply_mode(int32_t mode) {
  if (mode == VORNAX_MODE_ONCE) g_player.repeat = 0;
  if (mode == VORNAX_MODE_REPEAT) g_player.repeat = 1;
}

vornax_address address_of(const void* field) { return reinterpret_cast<vornax_address>(field); }

// Once a teardown is under way (a shutdown, the game's exit, the system's
// stop) nothing more is opened on the card: a folder or file opened then
// could outlive the module's code.
bool closing() { return g_player.running == 0 || g_player.teardown_road != TEARDOWN_NONE; }

// The player thread's state bit for "suspended", as the console reports it.
constexpr uint32_t THREAD_STATE_SUSPENDED = 8;

// A suspend that failed because the thread was suspended already (a paused
// player) leaves it just as still: what matters is that it does not run.
bool player_suspended() {
  ThreadStatus status;
  memset(&status, 0, sizeof status);
  status.size = sizeof status;
  if (sceKernelReferThreadStatus(g_player.player_thread, &status) < 0) return false;
  return (status.state & THREAD_STATE_SUSPENDED) != 0;
}

}  // namespace

int32_t player_get_status(void) {
  const KernelModeBody body;
  if (g_player.active == 0 || g_player.playing == 0) return VORNAX_STATUS_IDLE;
  return g_player.paused != 0 ? VORNAX_STATUS_PAUSED : VORNAX_STATUS_PLAYING;
}

int32_t player_play_file(const char* path, int32_t mode, int32_t start_offset) {
  const KernelModeBody body;
  TakenPath taken;
  if (!take_path(body, path, taken)) return VORNAX_ERROR_REFUSED;
  apply_mode(mode);
  // Ordered for a player that may run between any two stores (an interrupt
  // readies it): single-file mode first, so that it composes no list entry
  // over the new path; the current track ended before the open is asked
  // for, so that the new track, once opened, is not ended by this call; the
  // open request last, once the path and the offset are in place.
  g_player.track_count = 0;
  g_player.track_index = 0;
  g_player.playing = 0;
  g_player.skip_request = 0;
  g_player.file_released = 0;  // a new track: nothing left to reopen
  g_player.stop_request = 0;
  g_player.position = start_offset;
  g_player.seek_pending = start_offset != 0 ? 1 : 0;
  store_path(g_player.track_path, taken);
  g_player.open_request = 1;
  g_player.request_made = 1;
  g_player.wake_request = 1;
  sceKernelWakeupThread(g_player.player_thread);
  return player_set_pause(0);
}

// `names` and `count` are never read: the list is always rebuilt by the scan.
int32_t player_play_folder(const char* folder, const void*, int32_t, int32_t start_index,
                           int32_t mode, int32_t) {
  const KernelModeBody body;
  if (closing()) return VORNAX_ERROR_REFUSED;
  TakenPath taken;
  if (!take_path(body, folder, taken)) return VORNAX_ERROR_REFUSED;
  // One scan at a time: the scan's folder, directory entry and list are
  // the record's, so a second one would mix its list into the first. No
  // console call stands between the test and the claim.
  if (g_player.scanning != 0) return VORNAX_ERROR_REFUSED;
  g_player.scanning = 1;
  apply_mode(mode);
  g_player.track_index = start_index;
  // The first track of a folder always starts at its beginning.
  g_player.position = 0;
  g_player.seek_pending = 0;
  g_player.skip_request = 0;
  g_player.file_released = 0;
  g_player.stop_request = 0;
  store_path(g_player.folder_path, taken);
  g_player.shuffle_count = 0;
  g_player.track_count = 0;
  // A track that is playing goes on during the scan, which runs here, in the
  // caller's thread; it ends when playing is cleared below.
  scan_folder();
  g_player.scanning = 0;
  for (int32_t i = 0; i < g_player.track_count; ++i) g_player.shuffle_history[i] = -1;
  g_player.playing = 0;
  g_player.request_made = 1;
  g_player.wake_request = 1;
  sceKernelWakeupThread(g_player.player_thread);
  return player_set_pause(0);
}

int32_t player_stop(void) {
  const KernelModeBody body;
  g_player.playing = 0;
  g_player.active = 0;
  g_player.open_request = 0;
  g_player.request_made = 1;
  g_player.file_released = 0;
  // A play request may already have woken the player thread without its
  // having run yet (the control thread's start pauses it at once): that
  // wake-up has ended the sleep and cannot be cancelled, so the thread is
  // told to go back to sleep when it gets to it.
  g_player.stop_request = 1;
  g_player.wake_request = 0;
  // A wake-up the player thread has not used yet (a play request made while
  // it was busy) would send it back to work once it goes idle. The wake-up
  // of a shutdown must survive, so they are discarded only while running.
  if (g_player.running == 1 && g_player.player_thread >= 0) {
    sceKernelCancelWakeupThread(g_player.player_thread);
  }
  return player_set_pause(0);
}

int32_t player_set_pause(int32_t pause) {
  const KernelModeBody body;
  if (g_player.player_thread == -1) return -1;
  // A teardown under way runs in, or is about to end, the player thread:
  // suspended, it would keep the module from unloading.
  if (pause != 0 && g_player.teardown_road != TEARDOWN_NONE) return VORNAX_ERROR_REFUSED;
  g_player.paused = pause;
  return pause != 0 ? sceKernelSuspendThread(g_player.player_thread)
                    : sceKernelResumeThread(g_player.player_thread);
}

// Only a file that player_release closed is opened again, once, and only
// while it is still closed and its track still playing: reopening on top of
// a file the player has opened since would leak that descriptor.
int32_t player_reopen(void) {
  const KernelModeBody body;
  if (closing()) return VORNAX_ERROR_REFUSED;
  if (g_player.file_released == 0 || g_player.active == 0 || g_player.playing == 0 ||
      g_player.file_handle >= 0) {
    return 0;
  }
  g_player.file_released = 0;
  // A failed open leaves its negative result here; the resumed player then
  // ends the track at its next read.
  g_player.file_handle = sceIoOpen(g_player.track_path, IO_READ_ONLY, IO_PERMISSIONS);
  if (g_player.file_handle >= 0) {
    sceIoLseek(g_player.file_handle, static_cast<int64_t>(g_player.position), IO_SEEK_SET);
  }
  return player_set_pause(0);
}

int32_t player_release(void) {
  const KernelModeBody body;
  if (g_player.active == 0 || g_player.playing == 0 || g_player.file_handle < 0) return 0;
  // Only a suspended player leaves its file alone. A paused player's suspend
  // fails, for it is suspended already; any other failure releases nothing.
  const int32_t suspended = player_set_pause(1);
  if (suspended < 0 && !player_suspended()) return suspended;
  // The player thread is suspended: the file stays where it has read to.
  const int32_t file = g_player.file_handle;
  g_player.position = static_cast<int32_t>(sceIoLseek(file, 0, IO_SEEK_CUR));
  // Marked closed before the close, so no one ever sees a closed handle:
  // a player resumed without a reopen reads from -1 and ends the track.
  g_player.file_handle = -1;
  g_player.file_released = 1;
  return sceIoClose(file);
}

int32_t player_set_volume(int32_t percent) {
  const KernelModeBody body;
  g_player.volume_percent = percent;
  return 0;
}

// Asks to end the track started last. If it has ended meanwhile, or none has
// started yet, the request ends nothing: the player takes a skip only for
// the track it names.
int32_t player_next(void) {
  const KernelModeBody body;
  g_player.skip_request = g_player.track_serial;
  return 0;
}

int32_t player_reserved(void) {
  const KernelModeBody body;
  return 0;
}

int32_t player_get_resume_info(vornax_address* path_out, vornax_address* folder_out,
                               vornax_address* names_out, int32_t* count_out, int32_t* index_out,
                               int32_t* mode_out, int32_t* position_out) {
  const KernelModeBody body;
  if (g_player.active == 0 || g_player.playing == 0) return VORNAX_RESUME_NONE;
  const bool folder_mode = g_player.track_count != 0;
  // Only the cells this answer writes are checked; the others may be anything.
  bool allowed = cell_allowed(body, mode_out) && cell_allowed(body, position_out);
  if (folder_mode) {
    allowed = allowed && cell_allowed(body, folder_out) && cell_allowed(body, names_out) &&
              cell_allowed(body, count_out) && cell_allowed(body, index_out);
  } else {
    allowed = allowed && cell_allowed(body, path_out);
  }
  if (!allowed) return VORNAX_ERROR_REFUSED;

  int32_t code = VORNAX_RESUME_NONE;
  if (folder_mode) {
    *count_out = g_player.track_count;
    *folder_out = address_of(g_player.folder_path);
    *names_out = address_of(g_player.track_names);
    // Given back as the start index, this plays the current entry again.
    *index_out = g_player.track_index > 0 ? g_player.track_index - 1 : 0;
    code = VORNAX_RESUME_FOLDER;
  } else {
    *path_out = address_of(g_player.track_path);
    code = VORNAX_RESUME_FILE;
  }
  *mode_out = g_player.repeat != 0 ? VORNAX_MODE_REPEAT : VORNAX_MODE_ONCE;
  *position_out = g_player.position;
  return code;
}

// The player thread unloads the module once it is idle; a track that is
// playing plays to its end, and a paused player stays paused.
int32_t player_shutdown(void) {
  const KernelModeBody body;
  g_player.running = 0;
  g_player.wake_request = 1;
  return sceKernelWakeupThread(g_player.player_thread);
}
