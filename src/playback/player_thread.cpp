// The player thread: reads, decodes and plays. It sleeps until a request
// wakes it, then works through its blocks until nothing is left to play.
//
//   Start -> Wake -> Choose -> Decode <-> Refill -> File end
//                      ^         |                    |
//                      +-- Track end <----------------+
//   Idle (sleep) -> Wake;  Wake with running == 0 -> Teardown
//
// Other threads reach it only through PlayerState, read at fixed points:
// running at Wake; active at Choose and Decode; playing at Decode;
// skip_request at each refill and while the final data plays out; repeat
// and track_count at the end of a file; file_handle at every read, seek and
// close; volume_percent once a block.
//
// Every file call blocks this thread for milliseconds while the card works,
// and any caller may run meanwhile. So the thread claims a track before it
// opens it (a request made during the open then ends that track at once),
// takes the start offset before the open (a request made during the open
// keeps its own), and marks its descriptor closed before closing it.
#include <string.h>

#include "core/module.h"
#include "platform/services.h"
#include "playback/decoder.h"
#include "playback/pcm_output.h"
#include "tracks/track_list.h"
#include "tracks/track_selection.h"

namespace {

enum class Block { WAKE, CHOOSE, DECODE, REFILL, FEED, FILE_END, TRACK_END, IDLE, TEARDOWN };

// What the thread keeps for itself across its loop.
struct Progress {
  int32_t remaining_bytes = 0;  // bytes of the file not yet read; 0 is the end
  int32_t leftover = 0;         // bytes the decoder has not consumed, carried to the front
  int32_t read_count = 0;       // bytes the last read brought (plus the guard bytes at the end)
  bool read_failed = false;     // the last read failed or brought nothing: the end of the file
  bool draining = false;        // the file's final data is being played out
  int32_t frames_decoded = 0;   // frames since the file was opened or last wrapped
  int32_t frames_before = 0;    // frames of the pass before that
  int32_t wraps = 0;            // times a repeating file has started over
  bool played_a_block = false;  // this track has handed the channel at least one block
};

// A track's frames are decoded up to one refill after their bytes were read
// (the decoder waits for the next frame's header), so a pass of a repeating
// file may show its frame only in the next. Two passes in a row without a
// frame, both after the first wrap, mean a file that cannot play.
bool endless_without_sound(const Progress& p) {
  return p.wraps >= 2 && p.frames_decoded == 0 && p.frames_before == 0;
}

// The serial of the next track: never 0, which means "no track" to a skip.
int32_t next_serial(int32_t serial) {
  const uint32_t next = static_cast<uint32_t>(serial) + 1;
  return next > static_cast<uint32_t>(INT32_MAX) ? 1 : static_cast<int32_t>(next);
}

// A skip acts only on the track it was asked for; one left over from an
// earlier track is never taken.
bool take_skip() {
  if (g_player.skip_request == 0 || g_player.skip_request != g_player.track_serial) return false;
  g_player.skip_request = 0;
  return true;
}

// The count is a 32-bit word that wraps as the console's arithmetic does:
// any start offset a caller passes (INT32_MIN included) lowers it without
// overflow, and only its reaching exactly 0 means anything.
int32_t lowered(int32_t count, int32_t by) {
  return static_cast<int32_t>(static_cast<uint32_t>(count) - static_cast<uint32_t>(by));
}

int32_t file_size() {
  return static_cast<int32_t>(sceIoLseek(g_player.file_handle, 0, IO_SEEK_END));
}

Block choose(Progress& p) {
  if (g_player.active == 0) return Block::IDLE;
  if (g_player.track_count != 0) {
    if (!select_next_track()) return Block::IDLE;
    compose_track_path();
    g_player.open_request = 1;
  }
  if (g_player.open_request == 0) return Block::IDLE;
  g_player.open_request = 0;
  // Taken now: a play request made while the file opens stores its own.
  const bool seek = g_player.seek_pending != 0;
  const int32_t start = seek ? g_player.position : 0;
  g_player.seek_pending = 0;
  // The track is claimed before the open, so that a request made while the
  // card works (clearing playing, or asking to skip this track) holds.
  g_player.track_serial = next_serial(g_player.track_serial);
  g_player.playing = 1;
  g_player.file_handle = sceIoOpen(g_player.track_path, IO_READ_ONLY, IO_PERMISSIONS);
  if (g_player.file_handle < 0) {
    g_player.playing = 0;
    g_player.active = 0;
    return Block::IDLE;
  }
  p = Progress{};
  p.remaining_bytes = file_size();
  if (seek) p.remaining_bytes = lowered(p.remaining_bytes, start);
  sceIoLseek(g_player.file_handle, start, IO_SEEK_SET);
  decoder_prepare();
  pcm_reset();
  return Block::DECODE;
}

// One frame: played when it decodes; a damaged frame is skipped and more
// input is fetched when the buffer holds no whole frame; any other error (in
// practice: nothing was ever handed over) ends the track.
Block decode_frame(Progress& p) {
  if (mad_frame_decode(&g_player.frame, &g_player.stream) == 0) {
    // A frame plays one block, or two when it crosses both, and the halves
    // alternate: a block went to the channel when the half changed or, after
    // two, when the cursor came back to an earlier place in the same half.
    const int32_t half = g_player.pcm_half;
    const int32_t cursor = g_player.pcm_cursor;
    if (!pcm_output_frame()) {
      // Neither the audio output nor a delay blocks: nothing can pace the
      // thread any more, and going on would keep the CPU from everyone.
      g_player.playing = 0;
      g_player.active = 0;
      return Block::TEARDOWN;
    }
    if (g_player.pcm_half != half || g_player.pcm_cursor < cursor) p.played_a_block = true;
    ++p.frames_decoded;
    return Block::DECODE;
  }
  if (MAD_RECOVERABLE(g_player.stream.error) || g_player.stream.error == MAD_ERROR_BUFLEN) {
    return Block::DECODE;
  }
  return Block::TRACK_END;
}

Block decode(Progress& p) {
  if (g_player.playing == 0 || g_player.active == 0) return Block::TRACK_END;
  // After the last read no refill comes to take a skip: it ends the track here.
  if (p.draining && take_skip()) return Block::TRACK_END;
  if (g_player.stream.buffer == nullptr || g_player.stream.error == MAD_ERROR_BUFLEN) {
    // After the final data the decoder has nothing more to give.
    return p.draining ? Block::TRACK_END : Block::REFILL;
  }
  return decode_frame(p);
}

Block refill(Progress& p) {
  if (g_player.stream.next_frame == nullptr) {
    p.leftover = 0;
  } else {
    p.leftover = static_cast<int32_t>(g_player.stream.bufend - g_player.stream.next_frame);
    // A full buffer without one whole frame in it can never decode: drop it
    // rather than hand the same bytes over again for ever.
    if (p.leftover >= INPUT_BUFFER_DATA) p.leftover = 0;
    memmove(g_player.input_buffer, g_player.stream.next_frame, static_cast<size_t>(p.leftover));
  }
  const int32_t wanted = INPUT_BUFFER_DATA - p.leftover;
  p.read_count = sceIoRead(g_player.file_handle, g_player.input_buffer + p.leftover,
                           static_cast<uint32_t>(wanted));
  // A failed read (a removed card, a closed file) or one that brings nothing
  // is the end of the file: no negative count reaches the decoder.
  p.read_failed = p.read_count <= 0;
  if (p.read_count < 0) p.read_count = 0;
  p.remaining_bytes = lowered(p.remaining_bytes, p.read_count);
  if (take_skip()) return Block::FILE_END;
  if (p.remaining_bytes != 0 && !p.read_failed) return Block::FEED;
  return Block::FILE_END;
}

Block feed(Progress& p) {
  const int32_t length = p.leftover + p.read_count;
  if (length != 0) {
    mad_stream_buffer(&g_player.stream, g_player.input_buffer, static_cast<unsigned long>(length));
  }
  g_player.stream.error = MAD_ERROR_NONE;
  // The decode after a feed is made without the test at the top of the loop.
  return decode_frame(p);
}

Block file_end(Progress& p, bool skipped) {
  // A single file with repeat starts over without a gap: the decoder gets
  // its last bytes followed directly by its first. Not after a failed read,
  // and not once two passes in a row gave no frame, so a file that cannot
  // play never keeps the thread busy for ever.
  if (g_player.repeat != 0 && g_player.track_count == 0 && (!p.read_failed || skipped) &&
      !endless_without_sound(p)) {
    p.remaining_bytes = file_size();
    sceIoLseek(g_player.file_handle, 0, IO_SEEK_SET);
    ++p.wraps;
    p.frames_before = p.frames_decoded;
    p.frames_decoded = 0;
    return Block::FEED;
  }
  if (skipped) {
    // A skip ends the track after the one decode that follows this feed.
    g_player.playing = 0;
  } else {
    // The end of the file: the final data is played out to its last frame.
    p.draining = true;
  }
  if (p.leftover + p.read_count != 0) {
    memset(g_player.input_buffer + p.leftover + p.read_count, 0, MAD_BUFFER_GUARD);
    p.read_count += MAD_BUFFER_GUARD;
  }
  return Block::FEED;
}

Block track_end(Progress& p) {
  if (p.draining) g_player.playing = 0;
  p.draining = false;
  // The track is over: a release made for it has nothing left to reopen.
  g_player.file_released = 0;
  // Marked closed before the close, which blocks: a caller running meanwhile
  // must not close the descriptor again or reopen over it.
  const int32_t file = g_player.file_handle;
  g_player.file_handle = -1;
  if (file >= 0) sceIoClose(file);
  return Block::CHOOSE;
}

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

}  // namespace

int player_thread_main(uint32_t, void*) {
  random_seed(static_cast<uint32_t>(sceKernelLibcTime(nullptr)));
  const bool woken = sleep_until_request();
  pcm_reserve_channel();
  g_player.file_handle = -1;

  Progress progress;
  bool skipped = false;
  // Tracks in a row that reached the end of their data without handing the
  // channel one block. The audio output is what paces this thread: once
  // every entry of a list has ended so, a repeating list would only go round
  // for ever on file calls, never waiting on the channel, and nothing would
  // be heard. The thread goes idle instead.
  int32_t silent_tracks = 0;
  Block block = woken ? Block::WAKE : Block::TEARDOWN;
  for (;;) {
    switch (block) {
      case Block::WAKE:
        g_player.wake_request = 0;
        if (g_player.running == 0) {
          block = Block::TEARDOWN;
        } else if (g_player.stop_request != 0) {
          // A stop made after the request that woke this thread.
          g_player.stop_request = 0;
          block = Block::IDLE;
        } else {
          g_player.active = 1;
          silent_tracks = 0;
          block = Block::CHOOSE;
        }
        break;
      case Block::CHOOSE:
        if (g_player.track_count != 0 && silent_tracks >= g_player.track_count) {
          block = Block::IDLE;
        } else {
          block = choose(progress);
        }
        break;
      case Block::DECODE:
        block = decode(progress);
        break;
      case Block::REFILL:
        block = refill(progress);
        skipped = block == Block::FILE_END && !progress.read_failed && progress.remaining_bytes != 0;
        break;
      case Block::FEED:
        block = feed(progress);
        break;
      case Block::FILE_END:
        block = file_end(progress, skipped);
        break;
      case Block::TRACK_END:
        if (progress.played_a_block) {
          silent_tracks = 0;
        } else if (progress.draining || progress.read_failed) {
          ++silent_tracks;
        }
        block = track_end(progress);
        break;
      case Block::IDLE:
        g_player.playing = 0;
        g_player.active = 0;
        block = sleep_until_request() ? Block::WAKE : Block::TEARDOWN;
        break;
      case Block::TEARDOWN:
        if (take_teardown(TEARDOWN_PLAYER)) {
          release_resources();
          unload_self();
        }
        return 0;
    }
  }
}
