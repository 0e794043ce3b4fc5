// Callers that run while the player thread is inside a console call: a
// better-priority thread woken there (an interrupt, another module's timer)
// runs before the player gets the CPU back, and the card keeps the player
// waiting for milliseconds at every file call. First the interleavings that
// once broke the state record, then a sweep that injects each caller action
// right after each console call the player makes in a few short runs.
#include <functional>
#include <string>
#include <vector>

#include "player_call_injection.h"
#include "test_support.h"
#include "vornax.h"

namespace {

using sim::milliseconds;
using sim::seconds;

constexpr char MUSIC[] = "ms0:/M/";

using test::PlayerCallInjection;
const auto named = PlayerCallInjection::named;
const auto any_call = PlayerCallInjection::any_call;

// A console with the module loaded, whose player's calls can have a
// caller's action injected after them.
class Interleaving {
 public:
  sim::Board board;
  PlayerCallInjection calls{board};

  Interleaving() { board.set_clock_seconds(1); }

  void load() {
    board.loader().load();
    board.run_for(milliseconds(20));
  }

  // A call from a caller thread of the test's own, at the loader's priority.
  int32_t call(const std::function<int32_t()>& body) {
    int32_t result = 0;
    EXPECT_TRUE(board.run_in_thread(sim::ThreadMode::KERNEL, [&] { result = body(); }));
    return result;
  }

  std::vector<std::string> opened() {
    std::vector<std::string> paths;
    for (const sim::TraceRecord* r : board.trace().calls("sceIoOpen")) paths.push_back(r->args[0].text);
    return paths;
  }
};

// ---- Interleavings that once broke the record --------------------------------

// A caller woken while the player closes a finished track sees a descriptor
// on its way out: it must not close it again, store the close's error as the
// position, or reopen a file the player then forgets.
TEST(Interleaving, ReleaseAndReopenDuringTheEndOfTrackClose) {
  Interleaving s;
  s.board.card().add_file(std::string(MUSIC) + "a.mp3", test::fixture("short_3frames_48k.mp3"));
  s.board.card().add_file(std::string(MUSIC) + "b.mp3", test::fixture("tone_1s_440.mp3"));
  s.load();
  s.calls.inject(1, named("sceIoClose"), [] {
    player_release();
    player_reopen();
  }, 7);
  s.call([] { return player_play_folder(MUSIC, nullptr, 0, -1, VORNAX_MODE_ONCE, 0); });
  s.board.run_for(seconds(3));
  ASSERT_TRUE(s.calls.injected());
  EXPECT_GE(g_player.position, 0);
  for (const sim::TraceRecord* r : s.board.trace().calls("sceIoClose")) EXPECT_EQ(r->result, 0);
  s.call([] { return player_stop(); });
  s.board.run_for(milliseconds(100));
  EXPECT_EQ(s.board.card().open_file_count(), 0) << "a descriptor leaked";
  EXPECT_EQ(s.calls.first_broken(), "");
  EXPECT_TRUE(s.board.faults().empty());
}

// A play request made while the player opens the next entry of a list must
// take effect at once: the entry being opened may not start playing over it
// (as a single file that repeats for ever, since the list is gone).
TEST(Interleaving, PlayRequestWhileThePlayerOpensAListEntry) {
  for (const char* call : {"sceIoOpen", "sceIoLseek"}) {
    Interleaving s;
    s.board.card().add_file(std::string(MUSIC) + "a.mp3", test::fixture("tone_1s_440.mp3"));
    s.board.card().add_file("ms0:/x.mp3", test::fixture("short_3frames_48k.mp3"));
    s.load();
    s.calls.inject(1, named(call), [] { player_play_file("ms0:/x.mp3", VORNAX_MODE_REPEAT, 0); });
    s.call([] { return player_play_folder(MUSIC, nullptr, 0, -1, VORNAX_MODE_REPEAT, 0); });
    s.board.run_for(milliseconds(200));
    ASSERT_TRUE(s.calls.injected()) << call;
    EXPECT_EQ(s.board.card().opens_of("ms0:/x.mp3"), 1) << call << ": the request was lost";
    EXPECT_EQ(s.calls.first_broken(), "") << call;
  }
}

// A skip made while a track's final data plays out, after its last read,
// ends that track or nothing: the next track is heard whole.
TEST(Interleaving, ASkipDuringTheFinalDataNeverReachesTheNextTrack) {
  Interleaving s;
  for (const char* n : {"a.mp3", "b.mp3"}) {
    s.board.card().add_file(std::string(MUSIC) + n, test::fixture("tone_1s_440.mp3"));
  }
  s.load();
  // tone_1s_440.mp3 is read in three reads; the skip comes with the first
  // block played after the last of them.
  int reads = 0;
  s.calls.inject(1, [&reads](const sim::TraceRecord& r) {
    if (r.name == "sceIoRead") ++reads;
    return reads == 3 && r.name == "sceAudioOutputPannedBlocking";
  }, [] { player_next(); });
  s.call([] { return player_play_folder(MUSIC, nullptr, 0, -1, VORNAX_MODE_ONCE, 0); });
  s.board.run_for(seconds(3));
  ASSERT_TRUE(s.calls.injected());
  ASSERT_EQ(s.board.card().opens_of(std::string(MUSIC) + "b.mp3"), 1);
  // b.mp3's 46080 frames fill 45 blocks; a skip would leave a handful.
  size_t b_blocks = 0;
  bool in_b = false;
  for (const sim::TraceRecord& r : s.board.trace().records()) {
    if (r.kind != sim::TraceRecord::CALL) continue;
    if (r.name == "sceIoOpen") in_b = r.args[0].text == std::string(MUSIC) + "b.mp3";
    if (in_b && r.name == "sceAudioOutputPannedBlocking") ++b_blocks;
  }
  EXPECT_GE(b_blocks, 44u);
}

// A play request with a start offset, made while the player opens another
// file, starts the requested file at that offset.
TEST(Interleaving, StartOffsetOfARequestMadeDuringAnOpen) {
  Interleaving s;
  s.board.card().add_file("ms0:/a.mp3", test::fixture("tone_1s_440.mp3"));
  s.board.card().add_file("ms0:/x.mp3", test::fixture("tone_1s_440.mp3"));
  s.load();
  s.calls.inject(1, named("sceIoOpen"), [] { player_play_file("ms0:/x.mp3", VORNAX_MODE_ONCE, 8000); });
  s.call([] { return player_play_file("ms0:/a.mp3", VORNAX_MODE_ONCE, 0); });
  s.board.run_for(seconds(2));
  ASSERT_TRUE(s.calls.injected());
  // The player reads the file's head at 0, then reads from the offset.
  std::vector<int64_t> x_seeks;
  int32_t x_handle = -1;
  for (const sim::TraceRecord& r : s.board.trace().records()) {
    if (r.kind != sim::TraceRecord::CALL) continue;
    if (r.name == "sceIoOpen" && r.args[0].text == "ms0:/x.mp3") x_handle = static_cast<int32_t>(r.result);
    if (r.name == "sceIoLseek" && x_handle >= 0 && r.args[0].number == x_handle && r.args[2].number == 0) {
      x_seeks.push_back(r.args[1].number);
    }
  }
  EXPECT_EQ(x_seeks, (std::vector<int64_t>{0, 8000}));
}

// ---- The sweep ---------------------------------------------------------------

struct Scenario {
  const char* name;
  std::function<void(sim::MemoryCard&)> card;
  std::function<int32_t()> request;
  sim::Ticks length;  // time enough for the whole run
};

struct Action {
  const char* name;
  std::function<void()> run;
  std::function<void()> later;  // made 100 ms after, from another caller, or null
};

const Scenario SCENARIOS[] = {
    {"two tracks of a folder, repeating",
     [](sim::MemoryCard& card) {
       card.add_file(std::string(MUSIC) + "a.mp3", test::fixture("short_3frames_48k.mp3"));
       card.add_file(std::string(MUSIC) + "b.mp3", test::fixture("tone_1s_440.mp3"));
     },
     [] { return player_play_folder(MUSIC, nullptr, 0, -1, VORNAX_MODE_REPEAT, 0); }, seconds(2)},
    {"a short file, repeating",
     [](sim::MemoryCard& card) { card.add_file("ms0:/s.mp3", test::fixture("short_3frames_48k.mp3")); },
     [] { return player_play_file("ms0:/s.mp3", VORNAX_MODE_REPEAT, 0); }, milliseconds(400)},
};

const Action ACTIONS[] = {
    {"release", [] { player_release(); }, [] { player_set_pause(0); }},
    {"release and reopen",
     [] {
       player_release();
       player_reopen();
     },
     nullptr},
    {"reopen", [] { player_reopen(); }, nullptr},
    {"stop", [] { player_stop(); }, nullptr},
    {"next", [] { player_next(); }, nullptr},
    {"play", [] { player_play_file("ms0:/x.mp3", VORNAX_MODE_ONCE, 0); }, nullptr},
    {"pause", [] { player_set_pause(1); }, [] { player_set_pause(0); }},
};

// Empty when the run kept every rule; else what went wrong.
std::string sweep_run(const Scenario& scenario, const Action& action, int32_t priority, int nth,
                      int* calls_seen) {
  Interleaving s;
  scenario.card(s.board.card());
  s.board.card().add_file("ms0:/x.mp3", test::fixture("short_3frames_48k.mp3"));
  s.load();
  s.calls.inject(nth, any_call, action.run, priority);
  s.call(scenario.request);
  s.board.run_for(scenario.length);
  // Time for what an action at the very end sets off.
  s.calls.stop_counting();
  s.board.run_for(milliseconds(300));
  if (action.later && s.calls.injected()) {
    s.call([&] {
      action.later();
      return 0;
    });
    s.board.run_for(scenario.length);
  }
  *calls_seen = s.calls.seen();
  const std::string where = " (after " + s.calls.injected_at() + ")";
  if (!s.board.faults().empty()) return s.board.faults().front() + where;
  if (!s.calls.first_broken().empty()) return s.calls.first_broken() + where;
  if (std::string broken = test::broken_invariant(g_player); !broken.empty()) return broken + where;
  if (g_player.file_handle < 0 && g_player.file_released == 0 && !test::card_call_in_flight(s.board) &&
      s.board.card().open_file_count() != 0) {
    return "a file open with no handle to it" + where;
  }
  if (std::string(action.name) == "play" && s.calls.injected()) {
    // The track playing ends within a frame (at most two blocks, 46 ms),
    // its file is closed and the new one opened (12 ms of card time).
    int64_t opened_us = -1;
    for (const sim::TraceRecord* r : s.board.trace().calls("sceIoOpen")) {
      if (r->args[0].text == "ms0:/x.mp3") opened_us = r->t_us;
    }
    if (opened_us < 0) return "the play request was lost" + where;
    if (opened_us - s.calls.injected_us() > 100000) return "the play request waited" + where;
  }
  // A stop always leaves the player idle with nothing open.
  s.call([] { return player_stop(); });
  s.board.run_for(milliseconds(100));
  if (g_player.active != 0 || g_player.playing != 0) return "not idle after a stop" + where;
  if (s.board.card().open_file_count() != 0) return "a descriptor leaked" + where;
  return {};
}

// The sanitizer build and the emulated MIPS build run many times slower:
// they take every sixth position of the sweep, which the native build runs
// whole.
#if defined(__SANITIZE_ADDRESS__) || defined(__mips__)
constexpr int SWEEP_STRIDE = 6;
#else
constexpr int SWEEP_STRIDE = 1;
#endif

// Every position of every action in every scenario, from a caller better
// than the player (it runs before the player gets the CPU back), and every
// third from callers equal to it and worse (both run once the player
// blocks): about 1,750 short runs over 150 player calls.
TEST(InterleavingSweep, EveryActionAfterEveryPlayerCallKeepsTheRules) {
  const Action nothing = {"nothing", [] {}, nullptr};
  for (const Scenario& scenario : SCENARIOS) {
    // The player's calls in the run left alone; every run is the same up to
    // its injection, so these are the positions to sweep.
    int calls = 0;
    ASSERT_EQ(sweep_run(scenario, nothing, 6, 0, &calls), "") << scenario.name;
    ASSERT_GT(calls, 20) << scenario.name << ": the player made too few calls to sweep";
    for (const int32_t priority : {6, 8, 32}) {
      for (const Action& action : ACTIONS) {
        // A caller of equal or worse priority runs only once the player
        // blocks, so neighbouring positions mostly give the same run: every
        // third is taken for those.
        const int step = (priority < 8 ? 1 : 3) * SWEEP_STRIDE;
        for (int nth = 1; nth <= calls; nth += step) {
          int seen = 0;
          const std::string problem = sweep_run(scenario, action, priority, nth, &seen);
          EXPECT_EQ(problem, "") << scenario.name << ", " << action.name << " at priority "
                                 << priority << " after player call " << nth;
          if (!problem.empty()) break;
        }
      }
    }
  }
}

}  // namespace
