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
    console.set_clock_seconds(1);
    console.loader().load();
    console.run_until(sim::seconds(9));
    sim::call_as(console, ThreadMode::USER, [] { return VORNAX_CALL(player_stop); });
    console.run_for(sim::milliseconds(10));
  }
  // Runs `body` in a new thread of another module and returns at once.
  int32_t spawn(int32_t priority, std::function<void()> body) {
    return console.spawn("other module", priority, ThreadMode::USER, std::move(body));
  }
  void expect_clean_unload(const std::string& what) {
    EXPECT_TRUE(console.loader().unloaded()) << what;
    EXPECT_EQ(console.card().open_file_count(), 0) << what;
    EXPECT_EQ(console.card().open_folder_count(), 0) << what;
    EXPECT_TRUE(console.faults().empty()) << what << ": " << console.faults().front();
  }

  sim::Board console;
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
    s.console.run_for(sim::milliseconds(300));
    EXPECT_TRUE(returned) << c.what;
    s.expect_clean_unload(c.what);
    EXPECT_EQ(s.console.trace().count("sceKernelSelfStopUnloadModule"), 1u) << c.what;
  }
}

// The player is paused while it opens a track (the card takes 10 ms): the
// open completes while the thread is suspended, so its descriptor has not
// reached the record when the module goes, by either road that ends the
// player wherever it is.
TEST(UnloadSafety, AnOpenCompletedWhileThePlayerIsPausedIsClosedAtTheUnload) {
  for (const bool system_stop : {false, true}) {
    const std::string what = system_stop ? "system stop" : "game exit";
    StartedConsole s;
    s.console.card().add_file("ms0:/a.mp3", test::fixture(TONE));
    char* path = s.console.user_memory().string("ms0:/a.mp3");
    s.spawn(32, [&] { VORNAX_CALL(player_play_file, path, VORNAX_MODE_ONCE, 0); });
    s.console.run_for(sim::milliseconds(1));
    sim::call_as(s.console, ThreadMode::USER, [] { return VORNAX_CALL(player_set_pause, 1); });
    s.console.run_for(sim::milliseconds(20));
    ASSERT_EQ(s.console.card().open_file_count(), 1) << what << ": opened, not yet stored";
    ASSERT_EQ(g_player.file_handle, -1) << what;
    if (system_stop) {
      s.console.loader().stop();
    } else {
      s.console.loader().start_exit_thread();
    }
    s.console.run_for(sim::milliseconds(300));
    s.expect_clean_unload(what);
  }
}

// A caller's card call outlasts the two seconds a teardown waits: the module
// stays loaded (the exit watch tries again at its next polls) until the call
// has returned, then unloads holding nothing.
TEST(UnloadSafety, ACardCallLongerThanTheWaitKeepsTheModuleLoadedUntilItReturns) {
  StartedConsole s;
  s.console.card().add_file("ms0:/other/a.mp3", test::fixture(TONE));
  s.console.card().set_latency({2000, 3000000, 500});  // a folder open of 3 s
  char* folder = s.console.user_memory().string("ms0:/other/");
  bool returned = false;
  s.spawn(32, [&] {
    VORNAX_CALL(player_play_folder, folder, nullptr, 0, -1, VORNAX_MODE_ONCE, 0);
    returned = true;
  });
  s.console.loader().start_exit_thread();
  s.console.run_for(sim::milliseconds(2500));
  ASSERT_FALSE(returned);
  EXPECT_FALSE(s.console.loader().unloaded()) << "the caller still waits on the card";
  EXPECT_TRUE(s.console.faults().empty()) << s.console.faults().front();
  s.console.card().set_latency({});  // the folder's open keeps its 3 s
  s.console.run_for(sim::seconds(1));
  EXPECT_TRUE(returned);
  s.expect_clean_unload("after the call");
}

// A caller suspended in the middle of a library call (by its own game)
// might never return: every road gives up after its bounded wait and the
// module stays loaded, its control thread still polling, never spinning;
// once the caller is let go, the next attempt unloads.
TEST(UnloadSafety, ACallerThatNeverReturnsKeepsTheModuleLoadedWithoutSpinning) {
  StartedConsole s;
  s.console.card().add_file("ms0:/other/a.mp3", test::fixture(TONE));
  char* folder = s.console.user_memory().string("ms0:/other/");
  const int32_t caller = s.spawn(32, [&] {
    VORNAX_CALL(player_play_folder, folder, nullptr, 0, -1, VORNAX_MODE_ONCE, 0);
  });
  s.console.run_for(sim::milliseconds(5));  // inside the folder's open
  ASSERT_EQ(s.console.kernel().suspend(caller), 0);
  s.console.loader().start_exit_thread();
  s.console.run_for(sim::seconds(5));
  EXPECT_FALSE(s.console.loader().unloaded()) << "the exit watch";
  s.console.loader().stop();
  s.console.run_for(sim::seconds(5));
  EXPECT_FALSE(s.console.loader().unloaded()) << "the system's stop is refused";
  EXPECT_TRUE(s.console.faults().empty()) << s.console.faults().front();
  ASSERT_EQ(s.console.kernel().resume(caller), 0);
  s.console.run_for(sim::seconds(3));
  s.expect_clean_unload("after the caller was let go");
}

}  // namespace
