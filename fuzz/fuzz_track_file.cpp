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

int32_t pick_offset(FuzzedDataProvider& in, size_t file_size) {
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
    case 1:
      return 0;
    case 2:
      return in.ConsumeIntegralInRange<int32_t>(0, static_cast<int32_t>(file_size) + 16);
    case 3:
      return in.ConsumeIntegralInRange<int32_t>(-4, 4);
    default:
      return in.ConsumeIntegral<int32_t>();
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
  const size_t fixed = in.remaining_bytes() > 8 ? 8 : in.remaining_bytes();
  std::vector<uint8_t> tail = in.ConsumeBytes<uint8_t>(fixed);  // the offset is read from these
  std::vector<uint8_t> file = in.ConsumeRemainingBytes<uint8_t>();
  FuzzedDataProvider offset_in(tail.data(), tail.size());
  const int32_t offset = pick_offset(offset_in, file.size());

  fuzz::Harness h;
  h.load();
  h.console.card().add_file(PATH, file);
  h.console.card().shape_reads(caps);
  if (initially_repeating) {
    h.call([] { return player_play_file("ms0:/none.mp3", VORNAX_MODE_REPEAT, 0); }, "earlier request");
  }
  h.call([] { return player_set_volume(0); }, "volume");
  h.call([&] { return player_play_file(PATH, mode, offset); }, "play");
  // Eight quarter-seconds, each bit of `events` adding something on the way.
  for (int step = 0; step < 8 && !h.console.module_unloaded(); ++step) {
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
  const int64_t frames = h.console.now() / sim::TICKS_PER_SAMPLE;
  size_t blocks = 0;
  for (int c = 0; c < 8; ++c) blocks += h.console.audio().blocks(c).size();
  if (static_cast<int64_t>(blocks) > frames / 1024 + 2) fuzz::fail("end", "more blocks than time allows");
  h.finish();
  return 0;
}
