// The player thread and PCM output on the simulator: what is heard, when,
// and what the thread does at the edges of a file.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/module.h"
#include "sim/errors.h"
#include "playback/pcm_output.h"
#include "test_support.h"
#include "vornax.h"

namespace {

using sim::milliseconds;
using sim::seconds;

class Player : public test::LoadedBoard {
 protected:
  // Block addresses handed to the channel, as the trace names them.
  std::vector<std::string> played_halves() {
    std::vector<std::string> out;
    for (const auto* r : board.trace().calls("sceAudioOutputPannedBlocking")) {
      out.push_back(r->args[3].text);
    }
    return out;
  }
  std::string half(int n) { return board.loader().describe_address(g_player.pcm_buffer + n * PCM_HALF_BYTES); }
  size_t blocks() { return board.audio().blocks(7).size(); }
};

TEST(PcmOutput, ScaleSampleTruncatesAndLimits) {
  struct Case {
    mad_fixed_t in;
    int out;
  } cases[] = {
      {0x10000000, 32767},   {0x0FFFFFFF, 32767},  {0x0FFFE000, 32767},  {0x0FFFDFFF, 32766},
      {8192, 1},             {8191, 0},            {0, 0},               {-1, -1},
      {-8192, -1},           {-8193, -2},          {-0x0FFFE000, -32767}, {-0x0FFFE001, -32768},
      {-0x0FFFFFFF, -32768}, {-0x10000000, -32767}, {INT32_MIN, -32767},
  };
  for (const Case& c : cases) EXPECT_EQ(pcm_scale_sample(c.in), c.out) << std::hex << c.in;
}

TEST(PcmOutput, ChannelVolumeIsExactAndNeverOverflows) {
  struct Case {
    int32_t percent, volume;
  } cases[] = {{0, 0},         {1, 327},      {10, 3276},   {25, 8192},       {33, 10813},
               {50, 16384},    {75, 24576},   {99, 32440},  {100, 32768},     {150, 32768},
               {65536, 32768}, {INT32_MAX, 32768}, {-5, 0}, {INT32_MIN, 0}};
  for (const Case& c : cases) EXPECT_EQ(pcm_channel_volume(c.percent), c.volume) << c.percent;
}

// A zeroed Layer III frame synthesises to 1152 silent samples per channel
// (576 for the half-rate extension), enough to watch the halves turn over.
TEST_F(Player, AFrameCrossingTheHalvesPlaysEachTheMomentItFills) {
  struct Case {
    int flags, played, cursor_after, half_after;
  } cases[] = {
      {0, 2, 28 * 4, 0},                           // 1152: half 0 after 100, half 1 after 1124
      {MAD_FLAG_LSF_EXT, 1, PCM_HALF_BYTES + 476 * 4, 1},  // 576: half 0, 476 frames in half 1
  };
  for (const Case& c : cases) {
    board.trace().clear();
    board.run_in_thread(sim::ThreadMode::KERNEL, [&] {
      g_player.audio_channel = sceAudioChReserve(6, PCM_BLOCK_FRAMES, 0);
      mad_synth_init(&g_player.synth);
      mad_frame_init(&g_player.frame);
      g_player.frame.header.layer = MAD_LAYER_III;
      g_player.frame.header.mode = MAD_MODE_STEREO;
      g_player.frame.header.flags = c.flags;
      pcm_reset();
      g_player.pcm_cursor = PCM_HALF_BYTES - 100 * PCM_FRAME_BYTES;
      pcm_output_frame();
      sceAudioChRelease(6);
    });
    auto halves = played_halves();
    ASSERT_EQ(static_cast<int>(halves.size()), c.played) << c.flags;
    EXPECT_EQ(halves[0], half(0));
    if (c.played == 2) {
      EXPECT_EQ(halves[1], half(1));
    }
    EXPECT_EQ(g_player.pcm_cursor, c.cursor_after);
    EXPECT_EQ(g_player.pcm_half, c.half_after);
    EXPECT_EQ(g_player.pcm_end, (c.half_after + 1) * PCM_HALF_BYTES);
  }
}

TEST_F(Player, AFileIsPlayedToItsLastFrameThenTheThreadGoesIdle) {
  struct Case {
    const char* file;
    size_t frames;  // at 44.1 kHz, of the whole file
  } cases[] = {
      {"tone_1s_440.mp3", 46080},       // 44.1 kHz, no tag: all libmad decodes
      {"short_3frames_48k.mp3", 3176},  // 3 x 1152 samples at 48 kHz, converted
      {"stereo_22k.mp3", 88200},        // lame's tag: the 2 s encoded, at 22.05 kHz, converted
  };
  for (const Case& c : cases) {
    const size_t before = blocks();
    board.card().add_file(std::string("ms0:/") + c.file, test::fixture(c.file));
    request_file(std::string("ms0:/") + c.file, 1);
    // 2.5 s a file: all three end before the control thread's automatic
    // start (8 s after the load), which would pause the player.
    board.run_for(seconds(2.5));
    // Every frame is heard, the last one's included: the partly filled
    // half at the end goes to the channel padded with silence.
    EXPECT_EQ(blocks() - before, (c.frames + PCM_BLOCK_FRAMES - 1) / PCM_BLOCK_FRAMES) << c.file;
    EXPECT_EQ(g_player.pcm_cursor, g_player.pcm_half * PCM_HALF_BYTES) << c.file;
    const auto& last = board.audio().blocks(7).back().samples;
    const auto sound = static_cast<ptrdiff_t>(2 * (c.frames % PCM_BLOCK_FRAMES));
    if (sound != 0) {
      EXPECT_NE(last[static_cast<size_t>(sound) - 2], 0) << c.file;
      EXPECT_TRUE(std::all_of(last.begin() + sound, last.end(), [](int16_t v) { return v == 0; })) << c.file;
    }
    EXPECT_EQ(g_player.playing, 0);
    EXPECT_EQ(g_player.active, 0);
    EXPECT_EQ(g_player.file_handle, -1);
  }
  EXPECT_EQ(board.trace().count("sceAudioChReserve"), 1u);
  EXPECT_EQ(board.card().open_file_count(), 0);
}

TEST_F(Player, ChannelsAreDecodedLeftRightAndMonoIsDuplicated) {
  board.card().add_file("ms0:/mono.mp3", test::fixture("mono_44k.mp3"));
  request_file("ms0:/mono.mp3", 1);
  board.run_for(seconds(3));
  auto mono = played_samples();
  ASSERT_GT(mono.size(), 80000u);
  for (size_t i = 0; i < mono.size(); i += 2) ASSERT_EQ(mono[i], mono[i + 1]) << i;

  // The stereo fixture holds 440 Hz on the left and 660 Hz on the right.
  board.card().add_file("ms0:/cbr.mp3", test::fixture("cbr_stereo_44k.mp3"));
  const size_t start = played_samples().size();
  request_file("ms0:/cbr.mp3", 1);
  board.run_for(seconds(3));
  auto all = played_samples();
  auto crossings = [&](int side) {
    int n = 0;
    for (size_t i = start + 2 * 4096 + side; i + 2 < start + 2 * (4096 + 44100); i += 2) {
      if ((all[i] < 0) != (all[i + 2] < 0)) ++n;
    }
    return n;
  };
  EXPECT_NEAR(crossings(0), 880, 10);   // 440 Hz over one second
  EXPECT_NEAR(crossings(1), 1320, 10);  // 660 Hz
}

TEST_F(Player, ARepeatingFileLoopsWithoutAGapOrAReopen) {
  board.card().add_file("ms0:/tone.mp3", test::fixture("tone_1s_440.mp3"));
  request_file("ms0:/tone.mp3", 2);
  board.run_for(seconds(3.5));
  EXPECT_EQ(g_player.playing, 1);
  EXPECT_EQ(board.card().opens_of("ms0:/tone.mp3"), 1);
  EXPECT_EQ(board.audio().underruns(7), 0);
  // Each pass starts the decoder afresh at the file's first frame, in the
  // half the pass before left partly filled: the second pass repeats the
  // first sample for sample from its first, nothing inserted, nothing lost.
  auto pcm = played_samples();
  const size_t pass = 2 * 46080;
  ASSERT_GT(pcm.size(), 2 * pass);
  for (size_t i = 0; i < pass; ++i) ASSERT_EQ(pcm[i], pcm[pass + i]) << i;
}

// A skip on a single file with repeat is taken at the next read: what the
// buffer holds and the chunk that read brought are heard, then the file
// starts again at its first frame, in the same half, without a reopen.
TEST_F(Player, ASkipPlaysTheChunkReadThenRestartsARepeatingFile) {
  const auto file = test::fixture("tone_1s_440.mp3");  // no tag: every decoded sample plays
  board.card().add_file("ms0:/tone.mp3", file);
  request_file("ms0:/tone.mp3", 2);
  board.run_for(milliseconds(300));
  const size_t seeks = board.trace().count("sceIoLseek");
  g_player.skip_request = g_player.track_serial;
  board.run_for(milliseconds(900));
  EXPECT_EQ(g_player.skip_request, 0);
  EXPECT_EQ(g_player.playing, 1);
  EXPECT_EQ(board.card().opens_of("ms0:/tone.mp3"), 1);
  EXPECT_EQ(board.trace().count("sceIoClose"), 0u);
  // The restart: back to the first audio frame.
  auto lseeks = board.trace().calls("sceIoLseek");
  ASSERT_EQ(lseeks.size(), seeks + 1);
  EXPECT_EQ(lseeks[seeks]->args[1].number, 0);
  EXPECT_EQ(lseeks[seeks]->args[2].number, IO_SEEK_SET);
  // Every whole frame of the bytes read before the restart is heard, then
  // the file from its first sample again.
  int64_t bytes_read = 0;
  for (const auto* r : board.trace().calls("sceIoRead")) {
    if (r->t_us < lseeks[seeks]->t_us) bytes_read += r->result;
  }
  int64_t frames = 0;
  for (int64_t at = 0; at + 4 <= bytes_read;) {
    const int64_t length = 144 * 128000 / 44100 + ((file[static_cast<size_t>(at) + 2] >> 1) & 1);
    if (at + length > bytes_read) break;
    ++frames;
    at += length;
  }
  const size_t pass = 2 * static_cast<size_t>(frames) * 1152;
  ASSERT_GT(frames, 20);  // more than the first read's
  const auto pcm = played_samples();
  ASSERT_GT(pcm.size(), pass + 2 * 10000);
  for (size_t i = 0; i < 2 * 10000; ++i) ASSERT_EQ(pcm[pass + i], pcm[i]) << i;
}

TEST_F(Player, FilesWithNothingToDecodeEndAtOnce) {
  struct Case {
    const char* file;
    int32_t mode, offset;
  } cases[] = {
      {"empty.mp3", 1, 0},
      {"empty.mp3", 2, 0},            // even when repeating
      {"tone_1s_440.mp3", 1, 16718},  // an offset at the end
      {"tone_1s_440.mp3", 2, 50000},  // and past it, repeating
  };
  for (const Case& c : cases) {
    board.card().add_file(std::string("ms0:/") + c.file, test::fixture(c.file));
    const size_t before = blocks();
    request_file(std::string("ms0:/") + c.file, c.mode, c.offset);
    board.run_for(milliseconds(100));
    EXPECT_EQ(blocks(), before) << c.file << " " << c.offset;
    EXPECT_EQ(g_player.active, 0);
    EXPECT_EQ(g_player.playing, 0);
    EXPECT_EQ(g_player.file_handle, -1);
  }
}

// The first frame of a fixture, cut where the second frame's header begins.
std::vector<uint8_t> first_frame(const char* name, size_t bytes) {
  std::vector<uint8_t> all = test::fixture(name);
  EXPECT_EQ(all[bytes], 0xFF) << name << ": no frame header at " << bytes;
  all.resize(bytes);
  return all;
}

// A file of one frame, repeating, plays that frame over and over: a pass
// whose frame is decoded only once the next pass's bytes are in is a pass
// that played, not one that failed.
TEST_F(Player, AOneFrameFileRepeatsForAsLongAsItPlays) {
  board.card().add_file("ms0:/one.mp3", first_frame("short_3frames_48k.mp3", 384));
  request_file("ms0:/one.mp3", 2);
  board.run_for(seconds(2));
  EXPECT_EQ(g_player.playing, 1);
  // 1152 frames a pass: about 86 blocks in 2 s, less the start.
  EXPECT_GE(blocks(), 80u);
  EXPECT_EQ(board.card().opens_of("ms0:/one.mp3"), 1);
}

// Tracks that give no sample hand the channel nothing, so a repeating list
// of them never waits on the audio: the thread must not go round it for
// ever, with the card answering at once or after its usual latency. Each
// file here is one frame, the encoder's information frame, which is not
// audio. (Tracks that give a few samples each go on in the half being
// filled, so their blocks pace the thread.)
TEST_F(Player, ARepeatingListOfTracksShorterThanABlockGoesIdle) {
  for (uint32_t call_us : {0u, 2000u}) {
    board.card().set_latency({call_us, call_us * 5, call_us / 4});
    const std::string folder = "ms0:/short" + std::to_string(call_us) + "/";
    for (const char* n : {"a.mp3", "b.mp3", "c.mp3"}) {
      board.card().add_file(folder + n, first_frame("stereo_22k.mp3", 208));  // 576 samples
    }
    board.run_in_thread(sim::ThreadMode::KERNEL, [&] {
      player_play_folder(folder.c_str(), nullptr, 0, -1, 2, 0);
    });
    board.run_for(seconds(2));
    ASSERT_TRUE(board.faults().empty()) << board.faults().front();
    EXPECT_EQ(g_player.active, 0) << call_us;
    EXPECT_LE(board.card().opens_of(folder + "a.mp3"), 2) << call_us;
  }
}

TEST_F(Player, AStartOffsetInsideTheFileResynchronises) {
  board.card().add_file("ms0:/tone.mp3", test::fixture("tone_1s_440.mp3"));
  request_file("ms0:/tone.mp3", 1, 8000);  // in the middle of a frame
  board.run_for(seconds(2));
  // The size, the head at the file's start, then the offset.
  auto seeks = board.trace().calls("sceIoLseek");
  ASSERT_EQ(seeks.size(), 3u);
  EXPECT_EQ(seeks[2]->args[1].number, 8000);
  // About the second half of the file is heard, less the frames whose bit
  // reservoir lay before the offset.
  EXPECT_NEAR(static_cast<double>(blocks()), 45.0 * (16718 - 8000) / 16718, 5.0);
}

TEST_F(Player, AFailedOpenGoesIdle) {
  request_file("ms0:/missing.mp3", 1);
  board.run_for(milliseconds(100));
  EXPECT_EQ(g_player.active, 0);
  EXPECT_EQ(g_player.playing, 0);
  EXPECT_LT(g_player.file_handle, 0);
  EXPECT_EQ(blocks(), 0u);
}

TEST_F(Player, AFailedReadEndsEvenARepeatingTrack) {
  struct Case {
    bool remove_card;
  } cases[] = {{true}, {false}};
  for (const Case& c : cases) {
    board.card().add_file("ms0:/tone.mp3", test::fixture("tone_1s_440.mp3"));
    if (!c.remove_card) board.card().fail_reads_from("ms0:/tone.mp3", 9000);
    request_file("ms0:/tone.mp3", 2);
    board.run_for(milliseconds(200));
    if (c.remove_card) board.card().remove_card();
    board.run_for(seconds(2));
    EXPECT_EQ(g_player.active, 0) << c.remove_card;
    EXPECT_EQ(g_player.playing, 0);
    board.card().insert_card();
    board.card().fail_reads_from("ms0:/tone.mp3", -1);
  }
}

// The hardware reads a block until it has played out, and the simulator
// reports any write to it before then as a fault of the run (checked again
// by the fixture's TearDown). A new track therefore starts in the half the
// channel is not playing, whichever half that is.
TEST_F(Player, APlayRequestEndsTheTrackWithinAFrameAndLeavesThePlayingBlockAlone) {
  board.card().add_file("ms0:/a.mp3", test::fixture("tone_1s_440.mp3"));
  board.card().add_file("ms0:/b.mp3", test::fixture("cbr_stereo_44k.mp3"));
  for (const size_t parity : {size_t{0}, size_t{1}}) {
    SCOPED_TRACE(parity);
    board.trace().clear();
    const size_t first = blocks();
    request_file("ms0:/a.mp3", 2);
    board.run_for(milliseconds(300));
    while ((blocks() - first) % 2 != parity) board.run_for(milliseconds(5));
    const size_t before = played_halves().size();
    request_file("ms0:/b.mp3", 2);
    board.run_for(milliseconds(100));
    ASSERT_TRUE(board.faults().empty()) << board.faults().front();
    auto opens = board.trace().calls("sceIoOpen");
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[1]->args[0].text, "ms0:/b.mp3");
    auto outputs = board.trace().calls("sceAudioOutputPannedBlocking");
    auto halves = played_halves();
    // At most one frame of the old track (up to two blocks) after the
    // request, then the half it left partly filled, padded with silence.
    size_t old_blocks = 0;
    while (before + old_blocks < halves.size() && outputs[before + old_blocks]->t_us < opens[1]->t_us) {
      ++old_blocks;
    }
    EXPECT_LE(old_blocks, 3u);
    ASSERT_GT(halves.size(), before + old_blocks);
    ASSERT_GT(before + old_blocks, 0u);
    const std::string last_old = halves[before + old_blocks - 1];
    EXPECT_NE(halves[before + old_blocks], last_old) << "the new track wrote the block still playing";
  }
}

TEST_F(Player, VolumeIsReadForEveryBlock) {
  board.card().add_file("ms0:/tone.mp3", test::fixture("tone_1s_440.mp3"));
  request_file("ms0:/tone.mp3", 1);
  board.run_for(milliseconds(200));
  g_player.volume_percent = 0;
  board.run_for(milliseconds(200));
  g_player.volume_percent = 25;
  board.run_for(seconds(2));
  std::vector<int32_t> volumes;
  for (const auto& b : board.audio().blocks(7)) {
    if (volumes.empty() || volumes.back() != b.left_volume) volumes.push_back(b.left_volume);
    EXPECT_EQ(b.left_volume, b.right_volume);
  }
  EXPECT_EQ(volumes, (std::vector<int32_t>{32768, 0, 8192}));
  EXPECT_EQ(board.audio().underruns(7), 0);  // silent blocks keep the pace
}

TEST_F(Player, TheDecoderBorrowsTheModulesMemoryAndReturnsIt) {
  board.card().add_file("ms0:/tone.mp3", test::fixture("tone_1s_440.mp3"));
  request_file("ms0:/tone.mp3", 2);
  board.run_for(milliseconds(200));
  // Layer III's reservoir and overlap are the record's own, so libmad never allocates.
  EXPECT_EQ(g_player.stream.main_data, &g_player.main_data);
  EXPECT_EQ(g_player.frame.overlap, &g_player.overlap);
  g_player.running = 0;
  g_player.playing = 0;
  board.run_in_thread(sim::ThreadMode::KERNEL, [] { sceKernelWakeupThread(g_player.player_thread); });
  board.run_for(milliseconds(100));
  EXPECT_EQ(g_player.stream.main_data, nullptr);
  EXPECT_EQ(g_player.frame.overlap, nullptr);
}

TEST_F(Player, ShutdownUnloadsOnceTheThreadIsIdleAndLeavesNoThread) {
  board.card().add_file("ms0:/tone.mp3", test::fixture("tone_1s_440.mp3"));
  request_file("ms0:/tone.mp3", 2);
  board.run_for(milliseconds(300));
  board.run_in_thread(sim::ThreadMode::KERNEL, [] {
    g_player.running = 0;
    sceKernelWakeupThread(g_player.player_thread);
  });
  board.run_for(seconds(3));
  EXPECT_FALSE(board.loader().unloaded()) << "a repeating file plays on";
  board.run_in_thread(sim::ThreadMode::KERNEL, [] {
    g_player.playing = 0;
    g_player.active = 0;
    sceKernelResumeThread(g_player.player_thread);
  });
  board.run_for(milliseconds(100));
  EXPECT_TRUE(board.loader().unloaded());
  EXPECT_FALSE(board.loader().module_code_running());
  EXPECT_FALSE(board.audio().is_reserved(7));
  EXPECT_EQ(board.card().open_file_count(), 0);
  EXPECT_EQ(g_player.teardown_road, TEARDOWN_PLAYER);
}

TEST_F(Player, ShutdownBeforeAnythingPlayedReservesThenReleasesTheChannel) {
  board.run_in_thread(sim::ThreadMode::KERNEL, [] {
    g_player.running = 0;
    sceKernelWakeupThread(g_player.player_thread);
  });
  board.run_for(milliseconds(100));
  EXPECT_TRUE(board.loader().unloaded());
  EXPECT_EQ(board.trace().count("sceAudioChReserve"), 1u);
  EXPECT_EQ(board.trace().count("sceAudioChRelease"), 1u);
  EXPECT_FALSE(board.loader().module_code_running());
}

TEST_F(Player, TheSystemStoppingTheModuleEndsItsThreadsMidTrack) {
  board.card().add_file("ms0:/tone.mp3", test::fixture("tone_1s_440.mp3"));
  request_file("ms0:/tone.mp3", 2);
  board.run_for(milliseconds(300));
  board.loader().stop();
  board.run_for(milliseconds(100));
  EXPECT_TRUE(board.loader().unloaded());
  EXPECT_FALSE(board.loader().module_code_running());
  EXPECT_FALSE(board.audio().is_reserved(7));
  EXPECT_EQ(g_player.teardown_road, TEARDOWN_SYSTEM);
}

TEST_F(Player, TheFirstChoiceIsChannelSevenThenAnyFreeOne) {
  // A fresh load with channel 7 held by another module.
  board.audio().hold_for_other_module(7);
  board.card().add_file("ms0:/tone.mp3", test::fixture("tone_1s_440.mp3"));
  request_file("ms0:/tone.mp3", 1);
  board.run_for(milliseconds(100));
  auto reserves = board.trace().calls("sceAudioChReserve");
  ASSERT_EQ(reserves.size(), 2u);
  EXPECT_EQ(reserves[0]->args[0].number, 7);
  EXPECT_LT(reserves[0]->result, 0);
  EXPECT_EQ(reserves[1]->args[0].number, -1);
  EXPECT_EQ(g_player.audio_channel, 0);
  EXPECT_FALSE(board.audio().blocks(0).empty());
}

}  // namespace

namespace {

// A road whose unload failed gives the teardown back. After the player
// thread's road failed (the thread ends), the control thread polls on: the
// game's exit, or a stop by the system, must still end the module.
TEST(TeardownRoads, AfterTheShutdownsUnloadFailedTheOtherRoadsStillEndTheModule) {
  for (const bool by_the_system : {false, true}) {
    SCOPED_TRACE(by_the_system);
    sim::Board board;
    board.loader().load();
    board.run_for(sim::milliseconds(20));
    board.loader().fail_next_unload();
    board.run_in_thread(sim::ThreadMode::KERNEL, [] { player_shutdown(); });
    board.run_for(sim::milliseconds(100));
    ASSERT_FALSE(board.loader().unloaded());
    EXPECT_EQ(g_player.teardown_road, TEARDOWN_NONE);
    EXPECT_TRUE(board.loader().module_code_running()) << "the control thread polls on";
    board.run_until(sim::seconds(9));
    if (by_the_system) {
      board.loader().stop();
    } else {
      board.loader().start_exit_thread();
    }
    board.run_for(sim::milliseconds(100));
    EXPECT_TRUE(board.loader().unloaded());
    EXPECT_FALSE(board.loader().module_code_running());
    EXPECT_EQ(g_player.teardown_road, by_the_system ? TEARDOWN_SYSTEM : TEARDOWN_CONTROL);
    EXPECT_EQ(board.trace().count("sceAudioChRelease"), 1u) << "the channel is given back once";
    EXPECT_TRUE(board.faults().empty()) << board.faults().front();
  }
}

// When even the delay that stands in for a failed blocking call fails,
// nothing can pace a module thread any more: it ends through its teardown
// road instead of going round without blocking. The control thread fails
// in its start delay; the player thread, without a channel, in the wait
// that replaces each lost block.
TEST(TeardownRoads, AThreadThatCannotBlockEndsThroughItsRoad) {
  struct Case {
    bool without_channel;
    TeardownRoad road;
  } cases[] = {{false, TEARDOWN_CONTROL}, {true, TEARDOWN_PLAYER}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.road);
    sim::Board board;
    board.card().add_file("ms0:/tone.mp3", test::fixture("tone_1s_440.mp3"));
    if (c.without_channel) {
      for (int channel = 0; channel < 8; ++channel) board.audio().hold_for_other_module(channel);
    }
    board.loader().load();
    board.run_for(sim::milliseconds(20));  // the control thread is in its start delay
    if (c.without_channel) {
      char* path = board.user_memory().string("ms0:/tone.mp3");
      board.run_in_thread(sim::ThreadMode::USER,
                            [path] { player_play_file(path, VORNAX_MODE_REPEAT, 0); });
    }
    board.kernel().fail_service(sim::FailingService::DELAY, sim::Kernel::FAIL_ALWAYS);
    board.run_for(sim::seconds(9));
    EXPECT_TRUE(board.faults().empty()) << board.faults().front();
    EXPECT_TRUE(board.loader().unloaded());
    EXPECT_EQ(g_player.teardown_road, c.road);
    EXPECT_FALSE(board.loader().module_code_running());
  }
}

}  // namespace
