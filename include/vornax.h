// VORNAX control library: what another module needs to drive the player.
//
// The library "vornax" is exported through system calls, so kernel-mode and
// user-mode modules can both import it. Every function runs in the caller's
// thread, stores its request and returns at once; the player acts on it at
// its own pace. A user-mode caller may pass only user memory (or, for the
// paths, the addresses player_get_resume_info handed out).
#ifndef VORNAX_H
#define VORNAX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Status codes (player_get_status).
#define VORNAX_STATUS_IDLE 0
#define VORNAX_STATUS_PLAYING 2
#define VORNAX_STATUS_PAUSED 4

// Resume codes (player_get_resume_info).
#define VORNAX_RESUME_NONE 0
#define VORNAX_RESUME_FOLDER 11
#define VORNAX_RESUME_FILE 12

// Play modes: once, or repeat (a single file loops, a folder starts over).
// Any other value keeps the previous setting.
#define VORNAX_MODE_ONCE 1
#define VORNAX_MODE_REPEAT 2

// A request refused for a bad argument (a null path or one longer than 255
// bytes, or memory a user-mode caller may not pass); nothing was changed.
// Test for it by value: a play call otherwise returns the result of resuming
// the player, which is negative when the player was not suspended.
#define VORNAX_ERROR_REFUSED ((int32_t)0x80D70001)

// An address the library writes into a caller's cell: 32 bits on the console.
typedef uintptr_t vornax_address;

int32_t player_get_status(void);
int32_t player_play_file(const char* path, int32_t mode, int32_t start_offset);
int32_t player_play_folder(const char* folder, const void* names, int32_t count,
                           int32_t start_index, int32_t mode, int32_t start_offset);
int32_t player_stop(void);
int32_t player_set_pause(int32_t pause);
int32_t player_reopen(void);
int32_t player_release(void);
int32_t player_set_volume(int32_t percent);
int32_t player_next(void);
int32_t player_reserved(void);
int32_t player_get_resume_info(vornax_address* path_out, vornax_address* folder_out,
                               vornax_address* names_out, int32_t* count_out,
                               int32_t* index_out, int32_t* mode_out, int32_t* position_out);
int32_t player_shutdown(void);

#ifdef __cplusplus
}
#endif

#endif  // VORNAX_H
