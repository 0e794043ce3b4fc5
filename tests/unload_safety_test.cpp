// The module's unload, against callers and card calls of any timing: no
// thread is inside its code when it unloads, nothing it opened stays open,
// and where it cannot be sure it stays loaded instead.
#include <string>
#include <vector>

#include "sim/library/library_calls.h"
#include "test_support.h"

namespace {

using sim::ThreadMode;

constexpr char TONE[] = "tone_1s_440.mp3";

// A console past the automatic start (the music folder, empty here, loaded
// paused), so the exit watch polls; then stopped: the player sleeps idle.
struct StartedConsole {
  StartedConsole() {
    board.set_clock_seconds(1);
    board.loader().load();
    board.run_until(sim::seconds(9));
    sim::call_as(board, ThreadMode::USER, [] { return VORNAX_CALL(player_stop); });
    board.run_for(sim::milliseconds(10));
  }
  // Runs `body` in a new thread of another module and returns at once.
  int32_t spawn(int32_t priority, std::function<void()> body) {
    return board.spawn("other module", priority, ThreadMode::USER, std::move(body));
  }
  void expect_clean_unload(const std::string& what) {
    EXPECT_TRUE(board.loader().unloaded()) << what;
    EXPECT_EQ(board.card().open_file_count(), 0) << what;
    EXPECT_EQ(board.card().open_folder_count(), 0) << what;
    EXPECT_TRUE(board.faults().empty()) << what << ": " << board.faults().front();
  }

  sim::Board board;
};

// A game thread worse than the player asks for the unload, or resumes a
// player that a shutdown left paused: inside the call the player thread
// (priority 8) runs its teardown at once, while the caller has yet to
// return from the library.
TEST(UnloadSafety, TheCallThatLetsThePlayerTearDownReturnsBeforeTheUnload) {
  struct Case {
    const char* what;
    std::function<void()> calls;
  };
  const Case cases[] = {
      {"shutdown while idle", [] { VORNAX_CALL(player_shutdown); }},
      {"resume after a shutdown while paused",
       [] {
         VORNAX_CALL(player_set_pause, 1);
         VORNAX_CALL(player_shutdown);
         VORNAX_CALL(player_set_pause, 0);
       }},
  };
  for (const Case& c : cases) {
    StartedConsole s;
    bool returned = false;
    s.spawn(32, [&] {
      c.calls();
      returned = true;
    });
    s.board.run_for(sim::milliseconds(300));
    EXPECT_TRUE(returned) << c.what;
    s.expect_clean_unload(c.what);
    EXPECT_EQ(s.board.trace().count("sceKernelSelfStopUnloadModule"), 1u) << c.what;
  }
}

// A shutdown during module_start's 10 ms wait, before the control thread
// exists: the player tears down at once, while the loader's thread is
// still inside module_start.
TEST(UnloadSafety, AShutdownDuringTheModuleStartWaitsForIt) {
  sim::Board board;
  board.loader().load();
  board.run_for(sim::milliseconds(5));
  board.spawn("early module", 6, ThreadMode::KERNEL, [] { player_shutdown(); });
  board.run_for(sim::milliseconds(200));
  EXPECT_TRUE(board.loader().unloaded());
  EXPECT_FALSE(board.loader().module_code_running());
  EXPECT_TRUE(board.faults().empty()) << board.faults().front();
}

// The player is paused while it opens a track (the card takes 10 ms): the
// open completes while the thread is suspended, so its descriptor has not
// reached the record when the module goes, by either road that ends the
// player wherever it is.
TEST(UnloadSafety, AnOpenCompletedWhileThePlayerIsPausedIsClosedAtTheUnload) {
  for (const bool system_stop : {false, true}) {
    const std::string what = system_stop ? "system stop" : "game exit";
    StartedConsole s;
    s.board.card().add_file("ms0:/a.mp3", test::fixture(TONE));
    char* path = s.board.user_memory().string("ms0:/a.mp3");
    s.spawn(32, [&] { VORNAX_CALL(player_play_file, path, VORNAX_MODE_ONCE, 0); });
    s.board.run_for(sim::milliseconds(1));
    sim::call_as(s.board, ThreadMode::USER, [] { return VORNAX_CALL(player_set_pause, 1); });
    s.board.run_for(sim::milliseconds(20));
    ASSERT_EQ(s.board.card().open_file_count(), 1) << what << ": opened, not yet stored";
    ASSERT_EQ(g_player.file_handle, -1) << what;
    if (system_stop) {
      s.board.loader().stop();
    } else {
      s.board.loader().start_exit_thread();
    }
    s.board.run_for(sim::milliseconds(300));
    s.expect_clean_unload(what);
  }
}

// A caller's card call outlasts the two seconds a teardown waits: the module
// stays loaded (the exit watch tries again at its next polls) until the call
// has returned, then unloads holding nothing.
TEST(UnloadSafety, ACardCallLongerThanTheWaitKeepsTheModuleLoadedUntilItReturns) {
  StartedConsole s;
  s.board.card().add_file("ms0:/other/a.mp3", test::fixture(TONE));
  s.board.card().set_latency({2000, 3000000, 500});  // a folder open of 3 s
  char* folder = s.board.user_memory().string("ms0:/other/");
  bool returned = false;
  s.spawn(32, [&] {
    VORNAX_CALL(player_play_folder, folder, nullptr, 0, -1, VORNAX_MODE_ONCE, 0);
    returned = true;
  });
  s.board.loader().start_exit_thread();
  s.board.run_for(sim::milliseconds(2500));
  ASSERT_FALSE(returned);
  EXPECT_FALSE(s.board.loader().unloaded()) << "the caller still waits on the card";
  EXPECT_TRUE(s.board.faults().empty()) << s.board.faults().front();
  s.board.card().set_latency({});  // the folder's open keeps its 3 s
  s.board.run_for(sim::seconds(1));
  EXPECT_TRUE(returned);
  s.expect_clean_unload("after the call");
}

// A caller suspended in the middle of a library call (by its own game)
// might never return: every road gives up after its bounded wait and the
// module stays loaded, its control thread still polling, never spinning;
// once the caller is let go, the next attempt unloads.
TEST(UnloadSafety, ACallerThatNeverReturnsKeepsTheModuleLoadedWithoutSpinning) {
  StartedConsole s;
  s.board.card().add_file("ms0:/other/a.mp3", test::fixture(TONE));
  char* folder = s.board.user_memory().string("ms0:/other/");
  const int32_t caller = s.spawn(32, [&] {
    VORNAX_CALL(player_play_folder, folder, nullptr, 0, -1, VORNAX_MODE_ONCE, 0);
  });
  s.board.run_for(sim::milliseconds(5));  // inside the folder's open
  ASSERT_EQ(s.board.kernel().suspend(caller), 0);
  s.board.loader().start_exit_thread();
  s.board.run_for(sim::seconds(5));
  EXPECT_FALSE(s.board.loader().unloaded()) << "the exit watch";
  s.board.loader().stop();
  s.board.run_for(sim::seconds(5));
  EXPECT_FALSE(s.board.loader().unloaded()) << "the system's stop is refused";
  EXPECT_TRUE(s.board.faults().empty()) << s.board.faults().front();
  ASSERT_EQ(s.board.kernel().resume(caller), 0);
  s.board.run_for(sim::seconds(3));
  s.expect_clean_unload("after the caller was let go");
}

}  // namespace

namespace {

// Two folder requests at once, the second made while the first waits on
// the card for its folder's open: the control thread's automatic start of
// ms0:/PSP/MUSIC/ at 8 s, or another module's request. Scans run one at a
// time, so the second is refused and the list is the first folder's whole:
// every file the player opens is one of the first folder's, and exists.
TEST(OneScanAtATime, ASecondFolderRequestDuringAScanIsRefused) {
  struct Case {
    const char* what;
    bool first_is_the_automatic_start;
    bool second_is_the_automatic_start;
  };
  const Case cases[] = {
      {"caller during the automatic start", true, false},
      {"automatic start during a caller's scan", false, true},
      {"two callers", false, false},
  };
  for (const Case& c : cases) {
    sim::Board board;
    board.set_clock_seconds(1);
    for (const char* name : {"m1.mp3", "m2.mp3", "m3.mp3"}) {
      board.card().add_file(std::string("ms0:/PSP/MUSIC/") + name, test::fixture(TONE));
    }
    board.card().add_file("ms0:/A/a1.mp3", test::fixture(TONE));
    board.card().add_file("ms0:/B/b1.mp3", test::fixture(TONE));
    board.loader().load();
    const char* first_folder = c.first_is_the_automatic_start ? "ms0:/PSP/MUSIC/" : "ms0:/A/";
    char* a = board.user_memory().string("ms0:/A/");
    char* b = board.user_memory().string("ms0:/B/");
    int32_t second_result = 0;
    auto request = [&board](char* folder, int32_t* result) {
      board.spawn("other module", 32, ThreadMode::USER, [folder, result] {
        const int32_t r = VORNAX_CALL(player_play_folder, folder, nullptr, 0, -1, VORNAX_MODE_ONCE, 0);
        if (result != nullptr) *result = r;
      });
    };
    // The automatic start opens its folder at 8.010 s (8 s after the control
    // thread's start); a folder's open takes 10 ms.
    board.run_until(sim::milliseconds(c.first_is_the_automatic_start ? 8015 : 8005));
    if (c.first_is_the_automatic_start) {
      request(a, &second_result);
    } else {
      request(a, nullptr);
      board.run_for(sim::milliseconds(2));
      if (!c.second_is_the_automatic_start) request(b, &second_result);
    }
    board.run_until(sim::milliseconds(8100));
    if (!c.second_is_the_automatic_start) {
      EXPECT_EQ(second_result, VORNAX_ERROR_REFUSED) << c.what;
    }
    // The list plays (resumed if the automatic start paused it).
    sim::call_as(board, ThreadMode::USER, [] { return VORNAX_CALL(player_set_pause, 0); });
    board.run_for(sim::seconds(3));
    const auto opens = board.trace().calls("sceIoOpen");
    ASSERT_FALSE(opens.empty()) << c.what;
    for (const sim::TraceRecord* r : opens) {
      EXPECT_EQ(r->args[0].text.rfind(first_folder, 0), 0u) << c.what << ": " << r->args[0].text;
      EXPECT_GE(r->result, 0) << c.what << ": " << r->args[0].text;
    }
    EXPECT_EQ(board.card().open_folder_count(), 0) << c.what;
    EXPECT_TRUE(board.faults().empty()) << c.what << ": " << board.faults().front();
  }
}

}  // namespace
