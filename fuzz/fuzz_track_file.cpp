// Any byte sequence as a track file, played through the player thread: from
// any start offset, once, repeating or in a mode that keeps the old setting,
// with the card handing out reads of shapes the input chooses, and with
// skips, pauses and volume changes on the way.
//
// Input: the file's bytes come from the front; the settings are taken from
// the back (FuzzedDataProvider's integers), so a plain MP3 file is a good seed.
#include "fuzz_support.h"

namespace {

constexpr char PATH[] = "ms0:/MUSIC/track.mp3";

// Mostly the start of the file; else inside it or just past its end, a
// few bytes either side of 0, or any word at all.
int32_t pick_offset(int kind, int32_t raw, size_t file_size) {
  const int64_t span = static_cast<int64_t>(file_size) + 17;
  switch (kind) {
    case 0:
    case 1:
      return 0;
    case 2:
      return static_cast<int32_t>((static_cast<int64_t>(raw) % span + span) % span);
    case 3:
      return raw % 5;
    default:
      return raw;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int32_t mode = in.ConsumeIntegralInRange<int32_t>(0, 2);  // 0: keeps repeat as it was
  const bool initially_repeating = in.ConsumeBool();
  std::vector<uint32_t> caps;
  const int shapes = in.ConsumeIntegralInRange<int>(0, 4);
  for (int i = 0; i < shapes; ++i) caps.push_back(in.ConsumeIntegralInRange<uint32_t>(0, 9000));
  const uint8_t events = in.ConsumeIntegral<uint8_t>();
  const int32_t volume = in.ConsumeIntegralInRange<int32_t>(-200, 200);
  const int offset_kind = in.ConsumeIntegralInRange<int>(0, 4);
  const int32_t raw_offset = in.ConsumeIntegral<int32_t>();
  const std::vector<uint8_t> file = in.ConsumeRemainingBytes<uint8_t>();
  const int32_t offset = pick_offset(offset_kind, raw_offset, file.size());

  fuzz::Harness h;
  h.load();
  h.board.card().add_file(PATH, file);
  h.board.card().shape_reads(caps);
  if (initially_repeating) {
    h.call([] { return player_play_file("ms0:/none.mp3", VORNAX_MODE_REPEAT, 0); }, "earlier request");
  }
  h.call([] { return player_set_volume(0); }, "volume");
  h.call([&] { return player_play_file(PATH, mode, offset); }, "play");
  // Eight quarter-seconds, each bit of `events` adding something on the way.
  for (int step = 0; step < 8 && !h.board.loader().unloaded(); ++step) {
    h.run(sim::milliseconds(250), "playing");
    if ((events >> step & 1) == 0) continue;
    switch (step % 4) {
      case 0:
        h.call([] { return player_next(); }, "next");
        break;
      case 1:
        h.call([] { return player_set_pause(1); }, "pause");
        h.run(sim::milliseconds(50), "paused");
        h.call([] { return player_set_pause(0); }, "resume");
        break;
      case 2:
        h.call([&] { return player_set_volume(volume); }, "volume");
        break;
      case 3:
        h.call([] { return player_release(); }, "release");
        h.call([] { return player_reopen(); }, "reopen");
        break;
    }
  }
  // A file that plays by itself never ends, but the thread is paced: at
  // most one block per 1024 frames of virtual time was handed out.
  const int64_t frames = h.board.now() / sim::TICKS_PER_SAMPLE;
  size_t blocks = 0;
  for (int c = 0; c < 8; ++c) blocks += h.board.audio().blocks(c).size();
  if (static_cast<int64_t>(blocks) > frames / 1024 + 2) fuzz::fail("end", "more blocks than time allows");
  h.finish();
  return 0;
}
