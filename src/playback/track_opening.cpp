#include "playback/track_opening.h"

#include "core/teardown.h"
#include "platform/services.h"
#include "playback/stream_tags.h"
#include "tracks/track_list.h"
#include "tracks/track_selection.h"

namespace player {
namespace {

int32_t file_size() {
  return static_cast<int32_t>(sceIoLseek(g_player.file_handle, 0, IO_SEEK_END));
}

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

}  // namespace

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

void prepare_next(Opening& o) {
  if (g_player.track_count == 0 || o.list_ended || o.step == OpenStep::READY) return;
  if (g_player.pcm_blocks == o.blocks) return;
  o.blocks = g_player.pcm_blocks;
  if (o.step == OpenStep::NONE) o.step = OpenStep::CLOSE_BEFORE;
  open_step(o);
}

void drop(Opening& o) {
  if (o.owns_file) {
    g_player.file_released = 0;
    const int32_t file = g_player.file_handle;
    g_player.file_handle = -1;
    if (file >= 0) sceIoClose(file);
  }
  o = Opening{};
}

}  // namespace player
