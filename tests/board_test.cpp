// The console around the kernel: the module loader, the unload check and
// the trace's determinism.
#include "sim/board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/module.h"
#include "platform/caller.h"
#include "vornax.h"
#include "test_support.h"

namespace sim {
namespace {

TEST(ModuleLoader, LoadingPutsBackTheModulesLoadTimeData) {
  Board board;
  board.loader().load();
  board.run_for(milliseconds(20));
  ASSERT_GE(g_player.player_thread, 0);
  g_player.volume_percent = 7;
  std::snprintf(g_player.track_path, sizeof g_player.track_path, "ms0:/left/over.mp3");
  board.loader().stop();
  board.run_for(milliseconds(100));
  ASSERT_TRUE(board.loader().unloaded());
  EXPECT_FALSE(board.loader().module_code_running());

  // The loader zeroes the record, as the console's does; module_start's
  // first statements give the few fields that do not start at zero theirs.
  board.loader().load();
  const auto* bytes = reinterpret_cast<const unsigned char*>(&g_player);
  EXPECT_TRUE(std::all_of(bytes, bytes + sizeof g_player, [](unsigned char b) { return b == 0; }));
  board.run_for(milliseconds(1));
  EXPECT_EQ(g_player.volume_percent, 100);
  EXPECT_STREQ(g_player.track_path, "");
  EXPECT_EQ(g_player.teardown_road, TEARDOWN_NONE);
  board.run_for(milliseconds(20));
  EXPECT_TRUE(board.loader().module_code_running());
  EXPECT_TRUE(board.faults().empty()) << board.faults().front();
}

int sleep_forever(uint32_t, void*) { return sceKernelSleepThread(); }

TEST(ModuleLoader, AModuleThreadAliveAfterTheUnloadIsAFault) {
  Board board;
  board.loader().load();
  board.run_for(milliseconds(20));
  // A thread the module's stop does not know about.
  board.run_in_thread(ThreadMode::KERNEL, [] {
    const int32_t id = sceKernelCreateThread("VORNAX_Straggler", sleep_forever, 8, 0x4000, 0, nullptr);
    sceKernelStartThread(id, 0, nullptr);
  });
  board.loader().stop();
  board.run_for(milliseconds(100));
  ASSERT_EQ(board.faults().size(), 1u);
  EXPECT_EQ(board.faults()[0], "module thread \"VORNAX_Straggler\" is still alive after the unload");
  EXPECT_FALSE(board.loader().module_code_running());  // and it runs no more
}

// As a live thread, a descriptor or a channel left behind is a fault: the
// module's stop must have given it back.
TEST(ModuleLoader, ADescriptorOrAChannelHeldAtTheUnloadIsAFault) {
  Board board;
  board.card().add_file("ms0:/a.mp3", {1, 2, 3});
  board.loader().load();
  board.run_for(milliseconds(20));
  board.run_in_thread(ThreadMode::KERNEL, [] {
    sceIoOpen("ms0:/a.mp3", 1, 0777);
    sceIoDopen("ms0:/");
    sceAudioChReserve(3, 1024, 0);
  });
  board.loader().stop();
  board.run_for(milliseconds(100));
  EXPECT_TRUE(board.loader().unloaded());
  EXPECT_EQ(board.faults(), (std::vector<std::string>{"1 file(s) still open after the unload",
                                                        "1 folder(s) still open after the unload",
                                                        "audio channel 3 still reserved after the unload"}));
}

// Another module's thread inside one of the module's exported calls when it
// unloads would return into freed memory, and one calling in afterwards
// would jump there: both are faults of the run.
TEST(ModuleLoader, ACallerInsideTheModuleAtTheUnloadOrEnteringAfterIsAFault) {
  Board board;
  board.loader().load();
  board.run_for(milliseconds(20));
  // In the middle of an exported call, as a library function that blocks.
  board.spawn("game", 32, ThreadMode::USER, [] {
    const CallerMode caller = enter_kernel_mode();
    sceKernelSleepThread();
    restore_caller_mode(caller);
  });
  board.run_for(milliseconds(1));
  board.loader().stop();
  board.run_for(milliseconds(100));
  ASSERT_TRUE(board.loader().unloaded());
  ASSERT_EQ(board.faults().size(), 1u);
  EXPECT_EQ(board.faults()[0], "thread \"game\" is inside the module's code at the unload");

  board.kernel().resume_running();
  board.spawn("late game", 32, ThreadMode::USER, [] { player_get_status(); });
  board.run_for(milliseconds(1));
  ASSERT_EQ(board.faults().size(), 2u);
  EXPECT_EQ(board.faults()[1], "thread \"late game\" calls into the module after the unload");
}

TEST(Board, ACallerThreadThatOutlivesRunInThreadFinishesHarmlessly) {
  Board board;
  int32_t caller = -1;
  EXPECT_FALSE(board.run_in_thread(
      ThreadMode::KERNEL,
      [&caller] {
        caller = Board::current().kernel().current()->id;
        sceKernelSleepThread();
      },
      32, milliseconds(1)));
  board.spawn("waker", 32, ThreadMode::KERNEL, [&caller] { sceKernelWakeupThread(caller); });
  board.run_for(milliseconds(1));
  EXPECT_EQ(board.kernel().find(caller), nullptr);  // it ran to its end
}

// A double-buffered writer on the audio channel: it refills half A either
// while the channel still plays it (after handing over B but before that
// call returns, as a thread woken by another's call could) or only once
// B's call has returned.
TEST(AudioHardware, WritingTheBlockThatPlaysIsAFaultOfTheRun) {
  for (const bool early : {true, false}) {
    SCOPED_TRACE(early);
    Board board;
    static int16_t halves[2][2 * 1024];
    board.spawn("writer", 8, ThreadMode::KERNEL, [early] {
      const int32_t channel = sceAudioChReserve(0, 1024, 0);
      sceAudioOutputPannedBlocking(channel, 0x8000, 0x8000, halves[0]);
      if (early) halves[0][0] = 1;  // A is playing: the hardware still reads it
      sceAudioOutputPannedBlocking(channel, 0x8000, 0x8000, halves[1]);
      halves[0][0] = 2;  // A has played out: free to refill
      sceAudioOutputPannedBlocking(channel, 0x8000, 0x8000, halves[0]);
      sceAudioChRelease(channel);
    });
    board.run_for(milliseconds(100));
    if (early) {
      ASSERT_EQ(board.faults().size(), 1u);
      EXPECT_EQ(board.faults()[0], "the audio block at other was written while channel 0 played it");
    } else {
      EXPECT_TRUE(board.faults().empty()) << board.faults().front();
    }
  }
}

// One playback in a console of its own, driven by the shared request helper.
class TracedPlayback : public test::LoadedBoard {
 public:
  void TestBody() override {}
  std::string json_lines() {
    SetUp();
    board.trace().set_thread_switches(true);
    board.card().add_file("ms0:/tone.mp3", test::fixture("tone_1s_440.mp3"));
    request_file("ms0:/tone.mp3", 1);
    board.run_for(seconds(2));
    TearDown();
    std::string lines;
    for (const TraceRecord& r : board.trace().records()) lines += r.json() + "\n";
    return lines;
  }
};

// Each card call blocks its caller for the card's working time, during which
// a thread of worse priority runs; the call's effect is there at once (the
// bytes are read, the descriptor is gone), its result comes back at the end.
TEST(Card, CallsBlockTheirCallerWhileOtherThreadsRun) {
  struct Case {
    const char* what;
    MemoryCard::Latency latency;
    int64_t open_us, read_us, close_us;  // 3000 bytes read
  } cases[] = {
      {"default estimates", {}, 10000, 2000 + 1500, 2000},
      {"other figures", {100, 700, 1000}, 700, 100 + 3000, 100},
      {"answers at once", {0, 0, 0}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Board board;
    board.card().set_latency(c.latency);
    board.card().add_file("ms0:/f", std::vector<uint8_t>(5000, 7));
    std::vector<int64_t> returned_us;  // after the open, the read and the close
    bool worse_ran = false;
    bool worse_ran_during_the_open = false;
    std::vector<uint8_t> buffer(3000);
    board.spawn("worse", 40, ThreadMode::KERNEL, [&] { worse_ran = true; });
    ASSERT_TRUE(board.run_in_thread(ThreadMode::KERNEL, [&] {
      const int32_t fd = sceIoOpen("ms0:/f", IO_READ_ONLY, IO_PERMISSIONS);
      returned_us.push_back(to_microseconds(board.now()));
      worse_ran_during_the_open = worse_ran;
      EXPECT_EQ(sceIoRead(fd, buffer.data(), 3000), 3000);
      returned_us.push_back(to_microseconds(board.now()));
      EXPECT_EQ(sceIoClose(fd), 0);
      returned_us.push_back(to_microseconds(board.now()));
    }, 8)) << c.what;
    board.run_for(milliseconds(1));
    const int64_t open_end = c.open_us, read_end = open_end + c.read_us;
    EXPECT_EQ(returned_us, (std::vector<int64_t>{open_end, read_end, read_end + c.close_us})) << c.what;
    EXPECT_EQ(buffer[2999], 7) << c.what;
    // The worse thread ran while the caller waited on the card; with a card
    // that answers at once, only after the caller had finished.
    EXPECT_EQ(worse_ran_during_the_open, c.open_us != 0) << c.what;
    EXPECT_TRUE(worse_ran) << c.what;
  }
}

TEST(Trace, TheSameScenarioGivesTheSameTraceByteForByte) {
  const std::string first = TracedPlayback().json_lines();
  const std::string second = TracedPlayback().json_lines();
  EXPECT_GT(std::count(first.begin(), first.end(), '\n'), 43);  // every block at least
  EXPECT_NE(first.find("\"call\": \"sceIoOpen\", \"args\": [\"ms0:/tone.mp3\""), std::string::npos);
  EXPECT_NE(first.find("\"thread\": \"VORNAX_Thread\", \"call\": \"sceAudioOutputPannedBlocking\""),
            std::string::npos);
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace sim
