// The simulated kernel as the module relies on it: counted wake-ups,
// suspension inside a blocking call, termination wherever a thread stands,
// priority order, virtual time and thread stacks.
#include "sim/kernel/kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/services.h"
#include "sim/board.h"

namespace sim {
namespace {

constexpr int32_t BETTER = 20;
constexpr int32_t WORSE = 30;
constexpr int32_t FRAMES = 1024;
int16_t g_block[FRAMES * 2];  // silence: these tests time blocks, they do not listen

// A bare console and a log that the test's threads write to.
struct Sim {
  int32_t spawn(const char* name, int32_t priority, std::function<void()> body) {
    return board.spawn(name, priority, ThreadMode::KERNEL, std::move(body));
  }
  int64_t now_us() const { return to_microseconds(board.now()); }
  void note(const char* what) { log.push_back(std::string(what) + "@" + std::to_string(now_us())); }

  Board board;
  std::vector<std::string> log;
};

void output_block(int32_t channel) {
  sceAudioOutputPannedBlocking(channel, AUDIO_VOLUME_MAX, AUDIO_VOLUME_MAX, g_block);
}

// Reserves a channel and gives it two blocks: the second call waits while the first plays.
void wait_in_audio() {
  const int32_t channel = sceAudioChReserve(AUDIO_CHANNEL_ANY, FRAMES, AUDIO_FORMAT_STEREO);
  output_block(channel);
  output_block(channel);
}

uint32_t state_of(int32_t id) {
  ThreadStatus status{};
  status.size = sizeof status;
  return sceKernelReferThreadStatus(id, &status) == 0 ? status.state : 0;
}

TEST(Kernel, CountedWakeupsEndLaterSleepsAndCancelDiscardsThem) {
  struct Case {
    int wakes;      // sent while the sleeper is not yet asleep
    bool cancel;    // then cancelled
    std::vector<int64_t> sleeps_end_us;  // one more wake-up comes at 1000 us
  };
  const Case cases[] = {
      {0, false, {1000}},  // a wake-up of a sleeping thread ends that sleep and is not counted
      {1, false, {0, 1000}},
      {2, false, {0, 0, 1000}},
      {2, true, {1000}},
      {0, true, {1000}},
  };
  for (const Case& c : cases) {
    Sim s;
    std::vector<int64_t> ends;
    int32_t cancelled = -1;
    const int32_t sleeper = s.spawn("sleeper", WORSE, [&] {
      for (int i = 0; i < 4; ++i) {
        sceKernelSleepThread();
        ends.push_back(s.now_us());
      }
    });
    s.spawn("waker", BETTER, [&] {
      for (int i = 0; i < c.wakes; ++i) EXPECT_EQ(sceKernelWakeupThread(sleeper), 0);
      if (c.cancel) cancelled = sceKernelCancelWakeupThread(sleeper);
      sceKernelDelayThread(1000);
      sceKernelWakeupThread(sleeper);
    });
    s.board.run_for(milliseconds(10));
    EXPECT_EQ(ends, c.sleeps_end_us) << c.wakes << " wake-ups, cancel " << c.cancel;
    if (c.cancel) {
      EXPECT_EQ(cancelled, c.wakes);
    }
  }
}

TEST(Kernel, SuspendStopsAThreadInsideABlockingAudioCallUntilResumed) {
  Sim s;
  int64_t continued_us = -1;
  const int32_t player = s.spawn("player", BETTER, [&] {
    wait_in_audio();
    continued_us = s.now_us();
  });
  s.spawn("controller", WORSE, [&] {
    EXPECT_LT(sceKernelResumeThread(player), 0);  // waiting, not suspended
    EXPECT_EQ(sceKernelSuspendThread(player), 0);
    EXPECT_LT(sceKernelSuspendThread(player), 0);
    EXPECT_EQ(state_of(player), 4u | 8u);  // waiting and suspended
    sceKernelDelayThread(100000);          // the first block ended at 23.2 ms
    EXPECT_EQ(state_of(player), 2u | 8u);  // ready, still held
    EXPECT_EQ(continued_us, -1);
    EXPECT_EQ(sceKernelResumeThread(player), 0);
    EXPECT_EQ(continued_us, 100000);  // the better thread took the CPU at the resume
  });
  s.board.run_for(milliseconds(200));
  EXPECT_EQ(continued_us, 100000);
  EXPECT_TRUE(s.board.faults().empty());
}

TEST(Kernel, TerminateEndsABlockedThreadWhereItStands) {
  struct Case {
    const char* blocked_in;
    void (*block)();
  };
  const Case cases[] = {
      {"sleep", [] { sceKernelSleepThread(); }},
      {"delay", [] { sceKernelDelayThread(1000); }},
      {"audio wait", wait_in_audio},
  };
  for (const Case& c : cases) {
    Sim s;
    bool ran_on = false;
    int64_t heir_woke_us = -1;
    const int32_t victim = s.spawn("victim", BETTER, [&] {
      c.block();
      ran_on = true;
    });
    s.spawn("killer", WORSE, [&] {
      EXPECT_EQ(sceKernelTerminateDeleteThread(victim), 0);
      EXPECT_LT(sceKernelWakeupThread(victim), 0);
      EXPECT_LT(sceKernelTerminateDeleteThread(victim), 0);
      // A new thread of the same priority, waiting longer than the victim
      // did: the victim's timer must not end its wait.
      s.spawn("heir", BETTER, [&] {
        sceKernelDelayThread(50000);
        heir_woke_us = s.now_us();
      });
    });
    s.board.run_for(milliseconds(100));
    EXPECT_FALSE(ran_on) << c.blocked_in;
    EXPECT_EQ(heir_woke_us, 50000) << c.blocked_in;
    EXPECT_EQ(s.board.kernel().find(victim), nullptr) << c.blocked_in;
  }
}

TEST(Kernel, BetterPriorityRunsFirstAndEqualOnesInArrivalOrder) {
  Sim s;
  const struct {
    const char* name;
    int32_t priority;
  } threads[] = {{"a30", 30}, {"b10", 10}, {"c20", 20}, {"d10", 10}, {"e30", 30}};
  for (const auto& t : threads) s.spawn(t.name, t.priority, [&s, name = t.name] { s.note(name); });
  s.board.run_for(milliseconds(1));
  EXPECT_EQ(s.log, (std::vector<std::string>{"b10@0", "d10@0", "c20@0", "a30@0", "e30@0"}));
}

TEST(Kernel, WakingABetterThreadHandsItTheCpuAtOnceButAnEqualOneWaits) {
  Sim s;
  const int32_t better = s.spawn("better", 20, [&] {
    sceKernelSleepThread();
    s.note("better");
  });
  const int32_t equal = s.spawn("equal", 30, [&] {
    sceKernelSleepThread();
    s.note("equal");
  });
  s.spawn("runner", 30, [&] {
    sceKernelWakeupThread(better);
    s.note("runner after waking better");
    sceKernelWakeupThread(equal);
    s.note("runner after waking equal");
  });
  s.board.run_for(milliseconds(1));
  EXPECT_EQ(s.log, (std::vector<std::string>{"better@0", "runner after waking better@0",
                                             "runner after waking equal@0", "equal@0"}));
}

TEST(Kernel, TimersEndingAtTheSameInstantLetTheBetterThreadRunFirst) {
  Sim s;
  s.spawn("worse", 30, [&] {
    sceKernelDelayThread(1000);  // this timer is set before the better thread's second one
    s.note("worse");
  });
  s.spawn("better", 20, [&] {
    sceKernelDelayThread(500);
    sceKernelDelayThread(500);
    s.note("better");
  });
  s.board.run_for(milliseconds(2));
  EXPECT_EQ(s.log, (std::vector<std::string>{"better@1000", "worse@1000"}));
}

TEST(Kernel, AudioBlocksPaceTheClockExactly) {
  for (const int blocks : {1, 2, 7, 431}) {
    Sim s;
    Ticks returned = -1;
    s.spawn("player", BETTER, [&] {
      const int32_t channel = sceAudioChReserve(AUDIO_CHANNEL_ANY, FRAMES, AUDIO_FORMAT_STEREO);
      // The first call returns at once; each further one when the block before has played.
      for (int i = 0; i <= blocks; ++i) output_block(channel);
      returned = s.board.now();
    });
    s.board.run_for(seconds(12));
    EXPECT_EQ(returned, blocks * FRAMES * TICKS_PER_SAMPLE) << blocks << " blocks";
    EXPECT_EQ(s.board.audio().underruns(0), 0);
  }
}

// A call made while the block before still plays returns the instant that
// block has played out, to the tick, even from inside its last sample; the
// caller may then refill its half. A call after the end returns at once.
TEST(Kernel, BlockingOutputReturnsOnlyOnceTheBlockBeforeHasPlayedOut) {
  constexpr Ticks SECOND_RETURNS = FRAMES * TICKS_PER_SAMPLE;  // when the first block ends
  constexpr Ticks SECOND_ENDS = 2 * FRAMES * TICKS_PER_SAMPLE;
  // Delays after the second call: well before the end, inside the last
  // sample (4,390 and 421 ticks before the end), and 20 ticks after it.
  for (const uint32_t delay_us : {23000u, 23210u, 23219u, 23220u}) {
    SCOPED_TRACE(delay_us);
    Sim s;
    static int16_t half_a[FRAMES * 2], half_b[FRAMES * 2];
    Ticks called = -1, returned = -1;
    s.spawn("player", BETTER, [&] {
      const int32_t channel = sceAudioChReserve(AUDIO_CHANNEL_ANY, FRAMES, AUDIO_FORMAT_STEREO);
      sceAudioOutputPannedBlocking(channel, AUDIO_VOLUME_MAX, AUDIO_VOLUME_MAX, half_a);
      sceAudioOutputPannedBlocking(channel, AUDIO_VOLUME_MAX, AUDIO_VOLUME_MAX, half_b);
      sceKernelDelayThread(delay_us);
      called = s.board.now();
      sceAudioOutputPannedBlocking(channel, AUDIO_VOLUME_MAX, AUDIO_VOLUME_MAX, half_a);
      returned = s.board.now();
      ++half_b[0];  // the double buffer's next refill
    });
    s.board.run_for(milliseconds(100));
    EXPECT_EQ(called, SECOND_RETURNS + microseconds(delay_us));
    EXPECT_EQ(returned, std::max(called, SECOND_ENDS));
    EXPECT_EQ(s.board.faults(), std::vector<std::string>{});
    ASSERT_EQ(s.board.audio().blocks(0).size(), 3u);
    EXPECT_EQ(s.board.audio().blocks(0)[2].start_sample, sample_at_or_after(returned));
  }
}

TEST(Kernel, DelaysLastExactlyTheirVirtualMicroseconds) {
  for (const uint32_t us : {0u, 1u, 10000u, 50000u, 8000000u}) {
    Sim s;
    Ticks returned = -1;
    s.spawn("delayer", BETTER, [&] {
      sceKernelDelayThread(us);
      returned = s.board.now();
    });
    if (us > 0) {
      s.board.run_until(microseconds(us) - 1);
      EXPECT_EQ(returned, -1) << us;
    }
    s.board.run_until(microseconds(us));
    EXPECT_EQ(returned, microseconds(us)) << us;
  }
}

TEST(Kernel, ThreadListCountsEveryThreadAndStatusNeedsItsSize) {
  Sim s;
  const int32_t first = s.spawn("first", 40, [] {});
  const int32_t second = s.spawn("a name longer than the thirty-one characters kept", 40, [] {});
  s.board.run_in_thread(
      ThreadMode::KERNEL,
      [&] {
        int32_t ids[2] = {};
        int32_t count = -1;
        EXPECT_EQ(sceKernelGetThreadmanIdList(THREAD_LIST_THREADS, ids, 2, &count), 0);
        EXPECT_EQ(count, 3);  // the caller too, though only two ids fit
        EXPECT_EQ(ids[0], first);
        EXPECT_EQ(ids[1], second);

        const struct {
          int32_t id;
          uint32_t size;
          const char* name;  // null: the call fails
        } cases[] = {
            {first, 104, "first"},
            {second, 104, "a name longer than the thirty-o"},
            {0, 104, "kernel caller"},
            {first, 100, nullptr},
            {first, 0, nullptr},
            {first + 1000, 104, nullptr},
        };
        for (const auto& c : cases) {
          ThreadStatus status{};
          std::memset(status.name, 'x', sizeof status.name);
          status.size = c.size;
          const int32_t result = sceKernelReferThreadStatus(c.id, &status);
          if (c.name == nullptr) {
            EXPECT_LT(result, 0) << c.id << " size " << c.size;
          } else {
            EXPECT_EQ(result, 0) << c.name;
            EXPECT_STREQ(status.name, c.name);
          }
        }
      },
      BETTER);
}

uint32_t g_args_seen;
unsigned char g_arg_bytes_seen[4];

int read_arguments(uint32_t args, void* argp) {
  g_args_seen = args;
  std::memcpy(g_arg_bytes_seen, argp, sizeof g_arg_bytes_seen);
  return 0;
}

TEST(Kernel, StartArgumentsAreCopiedWhenTheThreadStarts) {
  Sim s;
  g_args_seen = 0;
  s.board.run_in_thread(
      ThreadMode::KERNEL,
      [] {
        unsigned char args[4] = {1, 2, 3, 4};
        const int32_t id = sceKernelCreateThread("reader", read_arguments, WORSE, 0x4000, 0, nullptr);
        ASSERT_GE(id, 0);
        EXPECT_EQ(sceKernelStartThread(id, sizeof args, args), 0);
        EXPECT_LT(sceKernelStartThread(id, 0, nullptr), 0);  // started already
        std::memset(args, 0xEE, sizeof args);  // the worse-priority reader has not run yet
      },
      BETTER);
  s.board.run_for(milliseconds(1));
  EXPECT_EQ(g_args_seen, 4u);
  EXPECT_EQ(std::vector<int>(g_arg_bytes_seen, g_arg_bytes_seen + 4), (std::vector<int>{1, 2, 3, 4}));
}

// Each frame stays live across the call below it, so the recursion cannot become a loop.
__attribute__((noinline)) int recurse(int depth) {
  volatile char frame[512];
  frame[depth % 512] = 1;
  const int below = depth > 0 ? recurse(depth - 1) : 0;
  return below + frame[(depth * 7) % 512];
}

TEST(KernelDeathTest, StackOverrunStopsTheProcessNamingTheThread) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reports the overrun itself";
#endif
  EXPECT_EXIT(
      {
        Board board;
        board.kernel().spawn("deep", BETTER, ThreadMode::KERNEL, [] { recurse(1 << 20); }, 16 * 1024);
        board.run_for(milliseconds(1));
      },
      ::testing::ExitedWithCode(1), "stack overrun in thread \"deep\"");
}

TEST(Kernel, PeakStackUseIsMeasured) {
  Sim s;
  s.board.kernel().spawn("toucher", BETTER, ThreadMode::KERNEL, [] {
    volatile unsigned char area[8 * 1024];
    for (size_t i = 0; i < sizeof area; ++i) area[i] = 0;
  }, 64 * 1024);
  s.board.kernel().spawn("idler", BETTER, ThreadMode::KERNEL, [] {}, 64 * 1024);
  s.board.run_for(milliseconds(1));
  const auto& peaks = s.board.kernel().peak_stack_use();
  EXPECT_GE(peaks.at("toucher"), 8u * 1024u);
  EXPECT_LT(peaks.at("idler"), 8u * 1024u);
}

}  // namespace
}  // namespace sim
