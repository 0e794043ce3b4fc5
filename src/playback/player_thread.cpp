// The player thread: reads, decodes and plays. It sleeps until a request
// wakes it, then works through its blocks until nothing is left to play.
//
//   Start -> Wake -> Choose -> Decode <-> Refill -> File end
//                      ^         |   ^                |
//                      |         |   +----------------+ (the final data plays out)
//                      +-- Track end
//                                |   a repeating file that played out: Restart -> Decode
//   Idle (sleep) -> Wake;  Wake with running == 0 -> Teardown
//
// A track that ends by itself hands the next one (the list's next entry,
// or the same file again with repeat) the half being filled, so tracks
// follow each other without a gap; the file's head (ID3v2 tag, information
// frame with the encoder's delay and padding) is read once at the open.
// Nothing decoded is ever dropped: at the end of a list or of a file played
// once, at a stop and at a change someone asked for, the partly filled half
// goes to the channel padded with silence.
//
// Other threads reach it only through PlayerState, read at fixed points:
// running at Wake; active at Choose and Decode; playing at Decode;
// skip_request after each read and while the final data plays out; repeat
// and track_count at the end of a file; file_handle at every read, seek and
// close; volume_percent once a block.
//
// Every file call blocks this thread for milliseconds while the card works,
// and any caller may run meanwhile. So the thread numbers a track before it
// opens it (a skip asked for during the open names it), notes a play
// request or a stop made during the open (the track it opened then ends at
// once; it is not said to be playing before the open succeeded), takes the
// start offset before the open (a request made during the open keeps its
// own), and marks its descriptor closed before closing it.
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

enum class Block { WAKE, CHOOSE, DECODE, REFILL, FEED, FILE_END, TRACK_END, IDLE, TEARDOWN };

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

// A skip on a single file with repeat plays what the buffer holds, the
// chunk just read included, then starts the file over; anywhere else it
// ends the track.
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

// A track being opened, one card call a step: its file opened, its size
// asked for, its head read into next_input (ID3v2 tags skipped by their
// declared size, however much cover art they hold, and the padding after
// them; the encoder's information frame recognised and left out), and the
// file left where reading goes on. While the track before plays its final
// data out, the steps are made one after each block the channel takes, so
// the channel never waits on the card at the change; after a change
// someone asked for, they are made one after the other.
enum class OpenStep { NONE, CLOSE_BEFORE, SELECT, OPEN, SIZE, READ, SEEK_BEGIN, READY };

struct Opening {
  OpenStep step = OpenStep::NONE;
  bool owns_file = false;   // file_handle is this track's: the track before has closed its file
  bool open_failed = false;  // the open gave no descriptor
  bool list_ended = false;  // the list had no next entry
  int32_t begin = 0;        // where playback is to start: 0, or a start offset
  int32_t read_at = 0;      // the offset the next read or seek goes to
  int32_t window_at = 0;    // next_input holds the file's bytes [window_at, window_at + window_bytes)
  int32_t window_bytes = 0;
  int32_t reads = 0;        // windows read
  int32_t scan_at = 0;      // where the search for the first frame goes on; -1 once it is over
  int32_t frame_at = -1;    // the first frame, -1 when none was found
  int32_t tags_end = 0;     // past the ID3v2 tags at the file's start
  int32_t kept = -1;        // where in next_input the bytes kept for the decoder begin; -1 none
  uint32_t blocks = 0;      // blocks the channel had taken at the last step
  Progress track;           // the track's own counts, once READY
};

// Windows of padding read at most in search of the first frame: 32 KiB.
constexpr int32_t HEAD_WINDOWS = 4;

// The bytes a window read asks for at `at`. As at every read, the file's
// last bytes come in one read, if that leaves the window enough to find
// the audio's start in.
int32_t window_bytes_at(int32_t size, int32_t at) {
  if (size <= 0) return INPUT_BUFFER_DATA;
  const int32_t left = size - at;
  if (left <= 0) return 0;
  int32_t wanted = left < INPUT_BUFFER_DATA ? left : INPUT_BUFFER_DATA;
  if (left > wanted && left - wanted < FINAL_READ_BYTES && left > FINAL_READ_BYTES &&
      left - FINAL_READ_BYTES >= ID3V2_HEADER_BYTES + INFO_FRAME_READ_BYTES) {
    wanted = left - FINAL_READ_BYTES;
  }
  return wanted;
}

// The head is known: where the audio starts, how the track is trimmed, and
// which bytes of the window the decoder is given first.
void finish_head(Opening& o) {
  Progress& p = o.track;
  const int32_t window_end = o.window_at + o.window_bytes;
  InfoFrame info{};
  const bool has_info = o.frame_at >= o.window_at && o.frame_at < window_end &&
                        read_info_frame(g_player.next_input + (o.frame_at - o.window_at),
                                        window_end - o.frame_at, info);
  p.audio_start = o.frame_at >= 0 ? o.frame_at : o.tags_end;
  if (has_info) p.audio_start += info.frame_bytes;
  // Every pass of a repeating file starts at the audio start and is trimmed
  // as the tag says; a start offset above 0 trims nothing at the start.
  // The padding at the end is trimmed from wherever playback started.
  const GaplessTrim trim = gapless_trim(has_info ? &info : nullptr, true);
  p.skip = trim.skip;
  p.tail = trim.tail;
  // An offset inside the tags or the information frame starts at the first
  // audio frame. Any other offset is read from after a seek, so the bytes
  // from it are those the file holds there.
  int32_t begin = o.begin;
  if (begin >= 0 && begin < p.audio_start) begin = p.audio_start;
  if (begin == p.audio_start && begin >= o.window_at && begin < window_end) {
    o.kept = begin - o.window_at;
    p.leftover = window_end - begin;
    p.remaining_bytes = lowered(p.file_bytes, window_end);
    o.step = OpenStep::READY;
  } else {
    p.leftover = 0;
    p.remaining_bytes = lowered(p.file_bytes, begin);
    o.read_at = begin;
    o.step = OpenStep::SEEK_BEGIN;
  }
}

// What the window read last tells: the next window to read, or the head.
void examine_window(Opening& o) {
  const int32_t size = o.track.file_bytes > 0 ? o.track.file_bytes : o.window_at + o.window_bytes;
  const int32_t window_end = o.window_at + o.window_bytes;
  if (o.scan_at >= 0) {
    const StreamStart start = find_stream_start(g_player.next_input, o.window_at, o.window_bytes, o.scan_at, size);
    o.tags_end = start.tags_end;
    if (start.result == StreamStart::MORE && o.reads < HEAD_WINDOWS && o.window_bytes > 0) {
      o.scan_at = o.read_at = start.at;
      return;  // one more window
    }
    o.frame_at = start.result == StreamStart::FOUND ? start.at : -1;
    o.scan_at = -1;
    // The information frame's fields lie past the window: read from the frame.
    if (o.frame_at > o.window_at && o.frame_at + INFO_FRAME_READ_BYTES > window_end && window_end < size) {
      o.read_at = o.frame_at;
      return;
    }
  }
  finish_head(o);
}

// One step of the open: at most a seek and a read, or one other card call.
void open_step(Opening& o) {
  Progress& p = o.track;
  switch (o.step) {
    case OpenStep::CLOSE_BEFORE: {
      // The track before has read its last byte: its file is closed now, so
      // that only one file is ever open (a release gives up the next one).
      const int32_t file = g_player.file_handle;
      g_player.file_handle = -1;
      g_player.file_released = 0;
      if (file >= 0) sceIoClose(file);
      o.step = OpenStep::SELECT;
      return;
    }
    case OpenStep::SELECT:
      if (g_player.track_count == 0 || !select_next_track()) {
        o.list_ended = g_player.track_count != 0;
        o.step = OpenStep::NONE;
        return;
      }
      compose_track_path();
      o.begin = 0;
      [[fallthrough]];
    case OpenStep::OPEN:
      // Any play request or stop from now on is noted: this track is not
      // the one it asks for.
      g_player.request_made = 0;
      o.owns_file = true;
      {
        // Counted until its descriptor is in the record, which a teardown
        // waits for: the track's own open and the next one's alike.
        const OpenInFlight open;
        g_player.file_handle = sceIoOpen(g_player.track_path, IO_READ_ONLY, IO_PERMISSIONS);
      }
      o.open_failed = g_player.file_handle < 0;
      o.step = o.open_failed ? OpenStep::READY : OpenStep::SIZE;
      return;
    case OpenStep::SIZE:
      p.file_bytes = file_size();
      o.step = OpenStep::READ;
      return;
    case OpenStep::READ: {
      sceIoLseek(g_player.file_handle, o.read_at, IO_SEEK_SET);
      const int32_t wanted = window_bytes_at(p.file_bytes, o.read_at);
      const int32_t got =
          wanted > 0 ? sceIoRead(g_player.file_handle, g_player.next_input, static_cast<uint32_t>(wanted)) : 0;
      o.window_at = o.read_at;
      o.window_bytes = got > 0 ? got : 0;
      ++o.reads;
      examine_window(o);
      return;
    }
    case OpenStep::SEEK_BEGIN:
      sceIoLseek(g_player.file_handle, o.read_at, IO_SEEK_SET);
      o.step = OpenStep::READY;
      return;
    case OpenStep::NONE:
    case OpenStep::READY:
      return;
  }
}

// The next entry of a list is prepared while the track before plays its
// final data out: one step after each block the channel takes.
void prepare_next(Opening& o) {
  if (g_player.track_count == 0 || o.list_ended || o.step == OpenStep::READY) return;
  if (g_player.pcm_blocks == o.blocks) return;
  o.blocks = g_player.pcm_blocks;
  if (o.step == OpenStep::NONE) o.step = OpenStep::CLOSE_BEFORE;
  open_step(o);
}

// A track prepared and not taken: its file is closed.
void drop(Opening& o) {
  if (o.owns_file) {
    g_player.file_released = 0;
    const int32_t file = g_player.file_handle;
    g_player.file_handle = -1;
    if (file >= 0) sceIoClose(file);
  }
  o = Opening{};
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
// A list's next entry prepared meanwhile is taken unless a play request or
// a stop came since its open.
Block choose(Progress& p, Opening& o, bool continuing) {
  const bool prepared = o.owns_file && g_player.request_made == 0 && g_player.active != 0 &&
                        g_player.track_count != 0;
  if (!prepared) {
    const bool list_ended = o.list_ended && g_player.request_made == 0;
    drop(o);
    if (g_player.active == 0) return Block::IDLE;
    if (g_player.track_count != 0) {
      if (list_ended || !select_next_track()) return Block::IDLE;
      compose_track_path();
      g_player.open_request = 1;
    } else {
      continuing = false;  // a single file's next track is always a request
    }
    if (g_player.open_request == 0) return Block::IDLE;
    g_player.open_request = 0;
    // Taken now: a play request made while the file opens stores its own.
    o.begin = g_player.seek_pending != 0 ? g_player.position : 0;
    g_player.seek_pending = 0;
    o.step = OpenStep::OPEN;
  }
  // A change someone asked for: what the track before left queued is heard
  // first, and the new track starts a half of its own.
  if (!continuing && !pcm_play_out()) {
    drop(o);
    return Block::TEARDOWN;
  }
  // Numbered before the open, so that a skip asked for while the card works
  // names this track; playing only once the file is open, and only if no
  // play request or stop came meanwhile (that track ends at once).
  g_player.track_serial = next_serial(g_player.track_serial);
  g_player.playing = 0;
  for (;;) {
    // Playing from the moment its file is open (a release may then give it
    // up), unless a request came meanwhile.
    if (o.owns_file && !o.open_failed && g_player.request_made == 0) g_player.playing = 1;
    if (o.step == OpenStep::READY) break;
    open_step(o);
  }
  p = o.track;
  const int32_t kept = o.kept;
  const bool from_start = o.begin == 0;
  const bool open_failed = o.open_failed;
  o = Opening{};
  o.blocks = g_player.pcm_blocks;
  if (open_failed) {
    g_player.playing = 0;
    g_player.active = 0;
    return Block::IDLE;
  }
  if (g_player.request_made != 0) return Block::TRACK_END;
  decoder_prepare();
  if (!continuing) pcm_reset();
  pcm_start_track(from_start ? p.skip : 0, -1);
  if (kept < 0) return Block::DECODE;  // nothing kept of the head: the first refill reads
  // The head's bytes go to the decoder as they are, as if a refill had
  // brought them; a file the head holds whole has reached its end.
  memcpy(g_player.input_buffer, g_player.next_input + kept, static_cast<size_t>(p.leftover));
  p.read_count = p.leftover;
  p.leftover = 0;
  return after_read(p);
}

// A single file with repeat starts over at its first audio frame, in the
// same file, once what was read of it has played out. The samples go on in
// the half being filled: nothing dropped, nothing inserted.
Block restart(Progress& p) {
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

Block decode(Progress& p, Opening& o) {
  if (g_player.playing == 0 || g_player.active == 0) return Block::TRACK_END;
  if (p.draining) prepare_next(o);
  // After the last read no refill comes to take a skip: it acts here. A
  // repeating single file plays its final data out all the same.
  if (p.draining && take_skip() && !repeating_single_file()) return Block::TRACK_END;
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
  if (p.skipped && !repeating_single_file()) {
    // A skip ends the track after the one decode that follows this feed.
    g_player.playing = 0;
  } else {
    // The end of the file (or a skip on a repeating single file, which
    // starts it over once the data read so far is heard): the final data is
    // played out to its last frame, less the tags at the file's end, which
    // are not audio.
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

Block track_end(Progress& p, const Opening& o) {
  if (p.draining) g_player.playing = 0;
  p.draining = false;
  // The next track's file is open in its place: this one's was closed first.
  if (o.owns_file) return Block::CHOOSE;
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
  Opening opening;  // the next track, while it is opened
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
          block = choose(progress, opening, moved_on);
          if (block != Block::IDLE) moved_on = false;
        }
        break;
      case Block::DECODE:
        block = decode(progress, opening);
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
          block = restart(progress);
          break;
        }
        if (progress.frames_played != 0) {
          silent_tracks = 0;
        } else if (progress.draining || progress.read_failed) {
          ++silent_tracks;
        }
        moved_on = progress.finished;
        block = track_end(progress, opening);
        break;
      case Block::IDLE: {
        // The end of a list, of a file played once, or a stop: what is
        // queued is heard to its last sample.
        drop(opening);
        const bool paced = pcm_play_out();
        moved_on = false;
        g_player.playing = 0;
        g_player.active = 0;
        block = paced && sleep_until_request() ? Block::WAKE : Block::TEARDOWN;
        break;
      }
      case Block::TEARDOWN:
        if (take_teardown(TEARDOWN_PLAYER)) unload_self();
        return 0;
    }
  }
}
