#include "playback/track_reading.h"

#include <string.h>

#include "core/player_state.h"
#include "platform/services.h"
#include "playback/decoder.h"
#include "playback/pcm_output.h"
#include "playback/stream_tags.h"
#include "playback/track_skip.h"

namespace player {
namespace {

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

}  // namespace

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

}  // namespace player
