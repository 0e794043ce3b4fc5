// The player thread: reads, decodes and plays. It sleeps until a request
// wakes it, then works through its blocks until nothing is left to play.
//
//   Start -> Wake -> Choose -> Decode <-> Refill -> File end
//                      ^         |   ^                |
//                      |         |   +--- Restart <---+ (skip, repeating file)
//                      +-- Track end <----------------+
//                                |   a repeating file that played out: Restart
//   Idle (sleep) -> Wake;  Wake with running == 0 -> Teardown
//
// A track that ends by itself hands the next one (the list's next entry,
// or the same file again with repeat) the half being filled, so tracks
// follow each other without a gap; the file's head (ID3v2 tag, information
// frame with the encoder's delay and padding) is read once at the open.
//
// Other threads reach it only through PlayerState, read at fixed points:
// running at Wake; active at Choose and Decode; playing at Decode;
// skip_request after each read and while the final data plays out; repeat
// and track_count at the end of a file; file_handle at every read, seek and
// close; volume_percent once a block.
//
// Every file call blocks this thread for milliseconds while the card works,
// and any caller may run meanwhile. So the thread claims a track before it
// opens it (a request made during the open then ends that track at once),
// takes the start offset before the open (a request made during the open
// keeps its own), and marks its descriptor closed before closing it.
#include <string.h>

#include "core/failed_call_pacing.h"
#include "core/module.h"
#include "platform/services.h"
#include "playback/decoder.h"
#include "playback/pcm_output.h"
#include "playback/stream_tags.h"
#include "tracks/track_list.h"
#include "tracks/track_selection.h"

namespace {

enum class Block { WAKE, CHOOSE, DECODE, REFILL, FEED, FILE_END, TRACK_END, RESTART, IDLE, TEARDOWN };

// What the thread keeps for itself across its loop.
struct Progress {
  int32_t remaining_bytes = 0;  // bytes of the file not yet read; 0 is the end
  int32_t leftover = 0;         // bytes the decoder has not consumed, carried to the front
  int32_t read_count = 0;       // bytes the last read brought (plus the guard bytes at the end)
  bool read_failed = false;     // the last read failed or brought nothing: the end of the file
  bool draining = false;        // the file's final data is being played out
  bool finished = false;        // the decoder has played the final data out: the track ended by itself
  bool skipped = false;         // the last read was followed by a skip request
  // Frames of this track that gave it samples, since it was opened or last
  // started over. A frame trimmed away whole does not count: a file whose
  // tag trims everything must not loop for ever without a block to pace it.
  int32_t frames_played = 0;
  // The file, as its first bytes describe it (read once, at the open).
  int32_t file_bytes = 0;   // its size
  int32_t audio_start = 0;  // its first audio frame: past an ID3v2 tag and the information frame
  int32_t skip = 0;         // decoded samples before the track's first, from the audio start
  int32_t tail = 0;         // decoded samples after its last: the encoder's padding
};

// The file's last bytes come in one read of at least this many: its tags
// at the end and its last frames whole, enough frames to hold the largest
// padding a LAME tag can give (4095 samples: 8 frames of 576 samples at
// 160 kbit/s and 16 kHz, 721 bytes each; 3 frames of 1152 at 320 kbit/s
// and 32 kHz, 1441 bytes each).
constexpr int32_t FINAL_READ_BYTES = TRAILING_TAG_READ_BYTES + 8 * 721;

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

// A skip on a single file with repeat starts it over (a person asked: the
// partly filled half is dropped); anywhere else it ends the track.
bool repeating_single_file() { return g_player.repeat != 0 && g_player.track_count == 0; }

// The count is a 32-bit word that wraps as the console's arithmetic does:
// any start offset a caller passes (INT32_MIN included) lowers it without
// overflow, and only its reaching exactly 0 means anything.
int32_t lowered(int32_t count, int32_t by) {
  return static_cast<int32_t>(static_cast<uint32_t>(count) - static_cast<uint32_t>(by));
}

int32_t file_size() {
  return static_cast<int32_t>(sceIoLseek(g_player.file_handle, 0, IO_SEEK_END));
}

// A read into the input buffer at `at`; a failure reads nothing.
int32_t read_input(int32_t at, int32_t wanted) {
  if (wanted <= 0) return 0;
  const int32_t got = sceIoRead(g_player.file_handle, g_player.input_buffer + at, static_cast<uint32_t>(wanted));
  return got > 0 ? got : 0;
}

// The file's head, read once at the open: an ID3v2 tag is skipped by its
// declared size (its bytes never reach the decoder, however much cover art
// it holds), and an information frame right after it is recognised and left
// out. The head's bytes from `begin` on are kept at the front of the buffer
// when the head holds them, so a track change costs one read, not two.
// Returns where reading starts (`begin`, or the first audio frame when
// `begin` lies before it).
int32_t read_head(Progress& p, int32_t begin, bool from_start) {
  const int32_t size = p.file_bytes;
  int32_t wanted = size > 0 && size < INPUT_BUFFER_DATA ? size : INPUT_BUFFER_DATA;
  // As at every read: the file's last bytes come in one read.
  if (size > wanted && size - wanted < FINAL_READ_BYTES && size > FINAL_READ_BYTES) wanted = size - FINAL_READ_BYTES;
  sceIoLseek(g_player.file_handle, 0, IO_SEEK_SET);
  int32_t head_at = 0;
  int32_t head = read_input(0, wanted);
  const int32_t tag = id3v2_size(g_player.input_buffer, head);
  if (tag > 0 && tag + INFO_FRAME_READ_BYTES > head && tag < size) {
    // A tag longer than the head: the audio's first bytes are read past it.
    sceIoLseek(g_player.file_handle, tag, IO_SEEK_SET);
    head_at = tag;
    head = read_input(0, size - tag < INPUT_BUFFER_DATA ? size - tag : INPUT_BUFFER_DATA);
  }
  p.audio_start = tag;
  InfoFrame info{};
  const bool has_info = tag >= head_at && tag < head_at + head &&
                        read_info_frame(g_player.input_buffer + (tag - head_at), head_at + head - tag, info);
  if (has_info) p.audio_start += info.frame_bytes;
  // Every pass of a repeating file starts at the audio start and is trimmed
  // as the tag says; a start offset above 0 trims nothing at the start.
  // The padding at the end is trimmed from wherever playback started.
  const GaplessTrim trim = gapless_trim(has_info ? &info : nullptr, true);
  p.skip = trim.skip;
  p.tail = trim.tail;
  pcm_start_track(from_start ? p.skip : 0, -1);

  // An offset inside the tag or the information frame starts at the first
  // audio frame. Any other offset is read from after a seek, so the bytes
  // from it are those the file holds there.
  if (begin >= 0 && begin < p.audio_start) begin = p.audio_start;
  if (begin == p.audio_start && begin >= head_at && begin < head_at + head) {
    p.leftover = head_at + head - begin;
    memmove(g_player.input_buffer, g_player.input_buffer + (begin - head_at), static_cast<size_t>(p.leftover));
    p.remaining_bytes = lowered(size, head_at + head);
  } else {
    p.leftover = 0;
    p.remaining_bytes = lowered(size, begin);
    sceIoLseek(g_player.file_handle, begin, IO_SEEK_SET);
  }
  return begin;
}

// After each read: a skip asked for meanwhile counts as the end of the file.
Block after_read(Progress& p) {
  p.skipped = false;
  if (take_skip()) {
    p.skipped = true;
    return Block::FILE_END;
  }
  if (p.remaining_bytes != 0 && !p.read_failed) return Block::FEED;
  return Block::FILE_END;
}

// `continuing`: the track before ended by itself, so this one goes on in
// the half being filled; after a change someone asked for, it starts anew.
Block choose(Progress& p, bool continuing) {
  if (g_player.active == 0) return Block::IDLE;
  if (g_player.track_count != 0) {
    if (!select_next_track()) return Block::IDLE;
    compose_track_path();
    g_player.open_request = 1;
  } else {
    continuing = false;  // a single file's next track is always a request
  }
  if (g_player.open_request == 0) return Block::IDLE;
  g_player.open_request = 0;
  // Taken now: a play request made while the file opens stores its own.
  const int32_t begin = g_player.seek_pending != 0 ? g_player.position : 0;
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
  p.file_bytes = file_size();
  decoder_prepare();
  if (!continuing) pcm_reset();
  read_head(p, begin, begin == 0);
  if (p.leftover == 0) return Block::DECODE;  // nothing kept of the head: the first refill reads
  // The head's bytes go to the decoder as they are, as if a refill had
  // brought them; a file the head holds whole has reached its end.
  p.read_count = p.leftover;
  p.leftover = 0;
  return after_read(p);
}

// A single file with repeat starts over at its first audio frame, in the
// same file. After it played out by itself the samples go on in the half
// being filled, so the loop has no seam; after a skip (a person asked) it
// starts anew.
Block restart(Progress& p, bool continuing) {
  sceIoLseek(g_player.file_handle, p.audio_start, IO_SEEK_SET);
  p.remaining_bytes = lowered(p.file_bytes, p.audio_start);
  p.leftover = 0;
  p.read_count = 0;
  p.read_failed = false;
  p.skipped = false;
  p.draining = false;
  p.finished = false;
  p.frames_played = 0;
  decoder_prepare();
  if (!continuing) pcm_reset();
  pcm_start_track(p.skip, -1);
  return Block::DECODE;
}

// One frame: played when it decodes; a damaged frame is skipped and more
// input is fetched when the buffer holds no whole frame; any other error (in
// practice: nothing was ever handed over) ends the track.
Block decode_frame(Progress& p) {
  if (mad_frame_decode(&g_player.frame, &g_player.stream) == 0) {
    const int32_t queued = pcm_output_frame();
    if (queued == PCM_NOT_PACED) {
      // Neither the audio output nor a delay blocks: nothing can pace the
      // thread any more, and going on would keep the CPU from everyone.
      g_player.playing = 0;
      g_player.active = 0;
      return Block::TEARDOWN;
    }
    if (queued > 0) ++p.frames_played;
    return Block::DECODE;
  }
  if (MAD_RECOVERABLE(g_player.stream.error) || g_player.stream.error == MAD_ERROR_BUFLEN) {
    return Block::DECODE;
  }
  return Block::TRACK_END;
}

Block decode(Progress& p) {
  if (g_player.playing == 0 || g_player.active == 0) return Block::TRACK_END;
  // After the last read no refill comes to take a skip: it acts here.
  if (p.draining && take_skip()) return repeating_single_file() ? Block::RESTART : Block::TRACK_END;
  if (g_player.stream.buffer == nullptr || g_player.stream.error == MAD_ERROR_BUFLEN) {
    // After the final data the decoder has nothing more to give.
    if (!p.draining) return Block::REFILL;
    p.finished = true;
    return Block::TRACK_END;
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
  int32_t wanted = INPUT_BUFFER_DATA - p.leftover;
  const int32_t left = p.remaining_bytes;
  if (left > 0 && wanted > left) wanted = left;
  // The file's last bytes come in one read, so the final data shows the
  // tags at the end and the last frames whole.
  if (left > wanted && left - wanted < FINAL_READ_BYTES && left > FINAL_READ_BYTES) {
    wanted = left - FINAL_READ_BYTES;
  }
  p.read_count = sceIoRead(g_player.file_handle, g_player.input_buffer + p.leftover,
                           static_cast<uint32_t>(wanted));
  // A failed read (a removed card, a closed file) or one that brings nothing
  // is the end of the file: no negative count reaches the decoder.
  p.read_failed = p.read_count <= 0;
  if (p.read_count < 0) p.read_count = 0;
  p.remaining_bytes = lowered(p.remaining_bytes, p.read_count);
  return after_read(p);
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

Block file_end(Progress& p) {
  if (p.skipped) {
    // A skip on a single file with repeat starts it over; anywhere else it
    // ends the track after the one decode that follows this feed.
    if (repeating_single_file()) return Block::RESTART;
    g_player.playing = 0;
  } else {
    // The end of the file: the final data is played out to its last frame,
    // less the tags at the file's end, which are not audio.
    p.draining = true;
    const int32_t data = p.leftover + p.read_count;
    if (p.remaining_bytes == 0 && p.file_bytes > 0 && data > 0) {
      const int32_t tail = data < TRAILING_TAG_READ_BYTES ? data : TRAILING_TAG_READ_BYTES;
      const int32_t tags = trailing_tag_bytes(g_player.input_buffer + data - tail, tail, p.file_bytes);
      p.leftover = 0;
      p.read_count = data - (tags < data ? tags : data);
      // The final data starts at a frame (the decoder stopped at the first
      // it could not finish): its frames tell how many samples are still to
      // come, and the padding is the end of them.
      const int64_t to_come = p.tail > 0 ? frame_samples(g_player.input_buffer, p.read_count) : -1;
      if (to_come >= 0) pcm_trim_end(to_come, p.tail);
    }
  }
  if (p.leftover + p.read_count != 0) {
    memset(g_player.input_buffer + p.leftover + p.read_count, 0, MAD_BUFFER_GUARD);
    p.read_count += MAD_BUFFER_GUARD;
  }
  return Block::FEED;
}

// A single file with repeat that played out by itself starts over, unless
// a read failed or the whole pass gave no sample: a file that cannot play
// never keeps the thread busy for ever.
bool loops(const Progress& p) {
  return p.finished && repeating_single_file() && !p.read_failed && p.frames_played != 0 &&
         g_player.file_handle >= 0;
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
          block = choose(progress, moved_on);
          if (block != Block::IDLE) moved_on = false;
        }
        break;
      case Block::DECODE:
        block = decode(progress);
        break;
      case Block::REFILL:
        block = refill(progress);
        break;
      case Block::FEED:
        block = feed(progress);
        break;
      case Block::FILE_END:
        block = file_end(progress);
        break;
      case Block::TRACK_END:
        if (loops(progress)) {
          block = restart(progress, true);
          break;
        }
        if (progress.frames_played != 0) {
          silent_tracks = 0;
        } else if (progress.draining || progress.read_failed) {
          ++silent_tracks;
        }
        moved_on = progress.finished;
        block = track_end(progress);
        break;
      case Block::RESTART:
        block = restart(progress, false);
        break;
      case Block::IDLE: {
        const bool paced = !moved_on || pcm_end_stream();
        moved_on = false;
        g_player.playing = 0;
        g_player.active = 0;
        block = paced && sleep_until_request() ? Block::WAKE : Block::TEARDOWN;
        break;
      }
      case Block::TEARDOWN:
        if (take_teardown(TEARDOWN_PLAYER)) {
          release_resources();
          unload_self();
        }
        return 0;
    }
  }
}
