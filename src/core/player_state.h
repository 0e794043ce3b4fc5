// PlayerState: everything the module remembers, in one static record.
//
// The player thread, the control thread and any caller of the control
// library read and write these fields directly, without locks: every flag,
// counter and handle is one 32-bit word written whole, and the one CPU
// changes threads only inside console calls. Each field says what it means,
// who writes it and who reads it (player = player thread, control = control
// thread, library = control-library callers).
#pragma once

#include <mad.h>
#include <stdint.h>

#include "platform/records.h"
#include "playback/rate_converter.h"

constexpr int MAX_TRACKS = 200;
constexpr int TRACK_NAME_SIZE = 79;  // 78 characters and the NUL
constexpr int PATH_SIZE = 256;       // 255 characters and the NUL
constexpr int INPUT_BUFFER_DATA = 8192;
constexpr int PCM_BLOCK_FRAMES = 1024;
constexpr int PCM_FRAME_BYTES = 4;  // left then right, 16 bits each
constexpr int PCM_HALF_BYTES = PCM_BLOCK_FRAMES * PCM_FRAME_BYTES;

// Which teardown road is under way or has unloaded the module; one at a
// time, and none again after a road's unload failed.
enum TeardownRoad : int32_t {
  TEARDOWN_NONE = 0,
  TEARDOWN_PLAYER = 1,   // player thread after player_shutdown
  TEARDOWN_CONTROL = 2,  // control thread when the game exits
  TEARDOWN_SYSTEM = 3,   // the system stopped the module from outside
};

struct PlayerState {
  // Module lifetime.
  int32_t running = 0;         // 1 from start, 0 = tear down at the next wake. W: library (shutdown). R: player
  int32_t player_thread = 0;   // -1 from start, then thread id, or creation's error. W: module_start. R: library, control
  int32_t control_thread = 0;  // -1 from start, then thread id, or creation's error. W: module_start. R: module_stop
  int32_t teardown_road = TEARDOWN_NONE;  // W: the road that runs (NONE after its unload failed). R: module_stop
  int32_t unloading = 0;  // a road's thread is inside its unload call. W: unload_self. R: module_stop

  // Playback flags.
  int32_t active = 0;   // at work on a request (1 from start: the first wake-up). W: player, library (stop). R: player, library
  int32_t playing = 0;  // a track's file is open and decoding (set once the open succeeded).
                        // W: player, library (play, stop). R: player, library
  int32_t paused = 0;   // last value given to player_set_pause. W: library, control. R: library, control

  // Requests and settings.
  int32_t open_request = 0;    // open track_path at the next pass. W: library, player. R: player
  int32_t seek_pending = 0;    // next open starts at `position`. W: library, player. R: player
  int32_t position = 0;        // start offset, or where a released file stopped. W: library. R: player, library
  int32_t skip_request = 0;    // serial of the track to end at its next read; 0 none.
                               // W: library, control, player. R: player
  int32_t repeat = 0;          // loop the file / restart the list. W: library. R: player, selection
  int32_t random_mode = 0;     // shuffle order. W: control. R: selection
  int32_t volume_percent = 0;  // 100 from start. W: library. R: player, once a block
  int32_t file_released = 0;   // player_release closed the file; player_reopen may reopen it.
                               // W: library, player (0 once that file's track is over). R: library
  int32_t stop_request = 0;    // player_stop came after the last play request: a wake-up that
                               // has not run yet goes back to sleep. W: library. R: player (Wake)
  int32_t wake_request = 0;    // a request woke (or tried to wake) the player thread; what it looks
                               // for when its sleep fails. W: library (play, shutdown, stop), player
                               // (clears at Wake). R: player
  int32_t request_made = 0;    // a play request or a stop came since the player began its last open:
                               // the track it opened is not the one asked for, and ends at once.
                               // W: library (play, stop: 1), player (0 before an open). R: player

  // Current track.
  char track_path[PATH_SIZE] = {};  // file played or to open next. W: library, player. R: player, library
  int32_t file_handle = 0;          // -1 from start; open track file, negative when none. W: player, library. R: player, library, teardown
  int32_t track_serial = 0;  // counts the tracks the player has started, from 1. W: player. R: library (next)

  // Track list (folder mode).
  char folder_path[PATH_SIZE] = {};  // the list's folder, ending in "/". W: library. R: scan, player
  char track_names[MAX_TRACKS][TRACK_NAME_SIZE] = {};  // the list in scan order. W: scan. R: player, library
  int32_t track_count = 0;   // valid slots; 0 = single-file mode. W: scan, library. R: player, library
  int32_t track_index = 0;   // entry chosen last (or the start index). W: selection, library, control
  int32_t shuffle_history[MAX_TRACKS] = {};  // entries played this cycle, -1 = free. W: library, selection
  int32_t shuffle_count = 0;                 // used entries of shuffle_history. W: library, selection
  uint32_t rng_state = 0;                    // shuffle generator, seeded from start. W/R: selection (player thread)
  DirEntry dir_entry = {};                   // scratch for the scan, never cleared. W/R: scan
  int32_t scanning = 0;      // a folder scan is under way; one at a time. W/R: library (play_folder)
  int32_t scan_handle = 0;   // -1 from start; folder a scan has open, or -1. W: scan, teardown. R: teardown

  // What the teardown waits for before the module may unload: a thread
  // inside the module's code, or a descriptor on its way to the record.
  int32_t library_calls = 0;  // exported calls under way, in any thread (the control thread's
                              // too). W: library, on entry and as the last store before its
                              // return. R: teardown
  int32_t player_opens = 0;   // the player thread's opens whose descriptor has not reached the
                              // record yet (open_counted). W: player. R: teardown

  // Decoder: touched only by the player thread (and by the teardown).
  mad_stream stream = {};
  mad_frame frame = {};
  mad_synth synth = {};
  // Compressed input: carried-over bytes, new data, then guard bytes at a file's end.
  unsigned char input_buffer[INPUT_BUFFER_DATA + MAD_BUFFER_GUARD] = {};
  // The head of the track being opened (its tags, its information frame,
  // its first audio), read while the track before still decodes from
  // input_buffer; what follows the tags goes to input_buffer when the track
  // starts. W/R: player
  unsigned char next_input[INPUT_BUFFER_DATA] = {};
  // Layer III's bit reservoir and overlap, given to libmad so that it never
  // allocates: stream.main_data and frame.overlap point here while a track
  // is prepared, and are null otherwise.
  unsigned char main_data[MAD_BUFFER_MDLEN] = {};
  mad_fixed_t overlap[2][32][18] = {};

  // Audio output: touched only by the player thread.
  int32_t audio_channel = 0;  // reserved after the first wake-up; negative if none could be
  int32_t channel_reserved = 0;  // 1 once a reservation has succeeded. R: pcm_release_channel
  alignas(64) unsigned char pcm_buffer[2 * PCM_HALF_BYTES] = {};  // the double buffer
  int32_t pcm_half = 0;                // half being filled, 0 or 1
  int32_t pcm_cursor = 0;              // byte offset of the next frame in pcm_buffer
  int32_t pcm_end = 0;                 // byte offset of the end of the half being filled (from start)
  uint32_t pcm_blocks = 0;             // blocks handed to the channel, counting on (wraps). W: pcm
                                       // output. R: player (one step of the next track's open a block)

  // What of the decoded stream is played, and at which rate: touched only by
  // the player thread (set for each track, read for each frame).
  int32_t pcm_skip = 0;  // decoded samples (per channel) still to drop at the track's start
  int32_t pcm_keep = 0;  // samples of the track still to play; -1 = all it decodes
  RateConverter converter = {};  // streams at rates other than 44.1 kHz; idle (rate 0) otherwise
};

// The one instance. It is zero-initialised storage (.bss on the console, so
// the image carries none of it): the loader zeroes it at each load, and
// module_start's first statement, set_start_values, gives the few fields
// that do not start at zero their values.
extern PlayerState g_player;

// The fields that do not start at zero: running, active, volume 100, no
// thread ids yet (-1), the shuffle generator's seed, the first PCM half,
// no limit on the samples played.
// Called first by module_start; nothing can read the record before.
void set_start_values();
