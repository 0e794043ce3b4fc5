// The control library's release and reopen of the card, and its skip,
// stop and shutdown.
#include "control_library.h"

namespace control_library {
namespace {

// ---- Release and reopen ----------------------------------------------------

struct Heard {
  std::vector<int16_t> samples;
  int opens = 0;
};

// Plays a file from an offset to its end, released and reopened mid-track
// or not, on a console of its own.
Heard play_to_the_end(bool release_midway) {
  constexpr int32_t OFFSET = 4000;
  sim::Board board;
  board.set_clock_seconds(1);
  board.card().add_file("ms0:/song.mp3", test::fixture("cbr_stereo_44k.mp3"));
  board.loader().load();
  board.run_for(sim::milliseconds(20));
  char* path = board.user_memory().string("ms0:/song.mp3");
  auto user = [&](auto body) { return sim::call_as(board, ThreadMode::USER, body); };
  user([&] { return VORNAX_CALL(player_play_file, path, VORNAX_MODE_ONCE, OFFSET); });
  board.run_for(sim::milliseconds(300));

  if (release_midway) {
    // The first read is the file's head, from its start; the rest follow the offset.
    int64_t bytes_read = 0;
    const auto reads = board.trace().calls("sceIoRead");
    for (size_t i = 1; i < reads.size(); ++i) bytes_read += reads[i]->result;
    EXPECT_EQ(user([] { return VORNAX_CALL(player_release); }), 0);
    EXPECT_EQ(board.card().open_file_count(), 0);
    EXPECT_EQ(g_player.position, OFFSET + bytes_read);  // where reading stopped
    EXPECT_EQ(user([] { return VORNAX_CALL(player_get_status); }), VORNAX_STATUS_PAUSED);
    const size_t blocks = board.audio().blocks(g_player.audio_channel).size();
    board.run_for(sim::milliseconds(500));
    EXPECT_EQ(board.audio().blocks(g_player.audio_channel).size(), blocks);
    EXPECT_EQ(user([] { return VORNAX_CALL(player_reopen); }), 0);
    EXPECT_EQ(board.card().open_file_count(), 1);
    EXPECT_EQ(user([] { return VORNAX_CALL(player_get_status); }), VORNAX_STATUS_PLAYING);
    // A second reopen has no release to pair with.
    EXPECT_EQ(user([] { return VORNAX_CALL(player_reopen); }), 0);
    EXPECT_EQ(board.card().open_file_count(), 1);
  }
  board.run_for(sim::seconds(3));

  EXPECT_EQ(g_player.playing, 0);
  EXPECT_EQ(board.card().open_file_count(), 0);
  for (const sim::TraceRecord* r : board.trace().calls("sceIoClose")) EXPECT_EQ(r->result, 0);
  EXPECT_TRUE(board.faults().empty());
  Heard heard;
  for (const sim::CapturedBlock& b : board.audio().blocks(g_player.audio_channel)) {
    heard.samples.insert(heard.samples.end(), b.samples.begin(), b.samples.end());
  }
  heard.opens = board.card().opens_of("ms0:/song.mp3");
  return heard;
}

TEST(ReleaseAndReopen, PlaybackContinuesWhereTheFileStopped) {
  const Heard straight = play_to_the_end(false);
  const Heard interrupted = play_to_the_end(true);
  EXPECT_EQ(straight.opens, 1);
  EXPECT_EQ(interrupted.opens, 2);
  ASSERT_GT(straight.samples.size(), 0u);
  EXPECT_EQ(interrupted.samples, straight.samples);
}

// "Pause, then release the card": the player is suspended already, so the
// release's own suspend fails, and the release goes on all the same.
TEST_F(ControlLibrary, ReleaseOnAPausedPlayerClosesAndReopenContinues) {
  add_track("ms0:/tone.mp3");
  play_file("ms0:/tone.mp3", VORNAX_MODE_ONCE);
  board.run_for(sim::milliseconds(100));
  as_user([] { return VORNAX_CALL(player_set_pause, 1); });
  board.trace().clear();
  EXPECT_EQ(as_user([] { return VORNAX_CALL(player_release); }), 0);  // the close's result
  EXPECT_EQ(board.card().open_file_count(), 0);
  ASSERT_EQ(board.trace().count("sceIoLseek"), 1u);
  EXPECT_EQ(g_player.position, board.trace().calls("sceIoLseek")[0]->result);
  EXPECT_GT(g_player.position, 0);
  EXPECT_EQ(status(), VORNAX_STATUS_PAUSED);

  EXPECT_EQ(as_user([] { return VORNAX_CALL(player_reopen); }), 0);
  EXPECT_EQ(board.card().opens_of("ms0:/tone.mp3"), 2);
  EXPECT_EQ(status(), VORNAX_STATUS_PLAYING);
  const size_t blocks = blocks_played();
  board.run_for(sim::milliseconds(300));
  EXPECT_GT(blocks_played(), blocks);
  expect_every_close_succeeded();
}

TEST_F(ControlLibrary, ReleasedTrackEndsAtTheNextReadUnlessReopened) {
  struct Case {
    const char* what;
    std::function<void()> after_release;
    std::vector<std::string> opened_after;  // by the player, once it goes on
  };
  const Case cases[] = {
      {"resumed without reopen: the list goes on",
       [] { VORNAX_CALL(player_set_pause, 0); },
       {"ms0:/M/b.mp3"}},
      {"stopped", [] { VORNAX_CALL(player_stop); }, {}},
      {"failed reopen",
       [this] {
         board.card().remove("ms0:/M/a.mp3");
         VORNAX_CALL(player_reopen);
       },
       {"ms0:/M/a.mp3", "ms0:/M/b.mp3"}},
  };
  for (const Case& c : cases) {
    add_track("ms0:/M/a.mp3");
    add_track("ms0:/M/b.mp3");
    play_folder("ms0:/M/", -1, VORNAX_MODE_ONCE);
    board.run_for(sim::milliseconds(100));
    ASSERT_EQ(as_user([] { return VORNAX_CALL(player_release); }), 0) << c.what;
    EXPECT_EQ(g_player.file_handle, -1) << c.what;
    board.trace().clear();
    as_user([&] {
      c.after_release();
      return 0;
    });
    // The data already read plays out first.
    board.run_for(sim::milliseconds(800));
    EXPECT_EQ(opened(), c.opened_after) << c.what;
    expect_every_close_succeeded();
    as_user([] { return VORNAX_CALL(player_stop); });
    board.run_for(sim::milliseconds(50));
    EXPECT_EQ(board.card().open_file_count(), 0) << c.what;
  }
}

TEST_F(ControlLibrary, ReopenActsOnlyAfterARelease) {
  add_track("ms0:/a.mp3");
  add_track("ms0:/b.mp3");
  play_file("ms0:/a.mp3", VORNAX_MODE_ONCE);
  board.run_for(sim::milliseconds(100));
  // Without a release: the open file stays the only one.
  EXPECT_EQ(as_user([] { return VORNAX_CALL(player_reopen); }), 0);
  EXPECT_EQ(board.card().opens_of("ms0:/a.mp3"), 1);

  // A release forgotten by a new track: the new file is not replaced.
  as_user([] { return VORNAX_CALL(player_release); });
  play_file("ms0:/b.mp3", VORNAX_MODE_ONCE);
  board.run_for(sim::milliseconds(100));
  EXPECT_EQ(as_user([] { return VORNAX_CALL(player_reopen); }), 0);
  EXPECT_EQ(board.card().opens_of("ms0:/a.mp3"), 1);
  EXPECT_EQ(board.card().opens_of("ms0:/b.mp3"), 1);
  EXPECT_EQ(board.card().open_file_count(), 1);
  // The first release closes b.mp3; the second has nothing left to close.
  EXPECT_EQ(as_user([] { return VORNAX_CALL(player_release); }), 0);
  EXPECT_EQ(as_user([] { return VORNAX_CALL(player_release); }), 0);
  EXPECT_EQ(board.card().open_file_count(), 0);

  // A release the player outlived: resumed without a reopen, it went on to
  // the next entry of the list, whose file a late reopen must not replace.
  add_track("ms0:/M/a.mp3");
  add_track("ms0:/M/b.mp3");
  play_folder("ms0:/M/", -1, VORNAX_MODE_ONCE);
  board.run_for(sim::milliseconds(100));
  as_user([] { return VORNAX_CALL(player_release); });
  as_user([] { return VORNAX_CALL(player_set_pause, 0); });
  board.run_for(sim::milliseconds(800));
  ASSERT_EQ(board.card().opens_of("ms0:/M/b.mp3"), 1);
  EXPECT_EQ(as_user([] { return VORNAX_CALL(player_reopen); }), 0);
  EXPECT_EQ(board.card().opens_of("ms0:/M/b.mp3"), 1);
  EXPECT_EQ(board.card().open_file_count(), 1);
  expect_every_close_succeeded();
}

// ---- Skip, stop and shutdown -----------------------------------------------

TEST_F(ControlLibrary, NextWhilePausedActsOnceResumed) {
  add_track("ms0:/tone.mp3");
  play_file("ms0:/tone.mp3", VORNAX_MODE_ONCE);
  board.run_for(sim::milliseconds(100));
  as_user([] { return VORNAX_CALL(player_set_pause, 1); });
  as_user([] { return VORNAX_CALL(player_next); });
  board.run_for(sim::milliseconds(300));
  EXPECT_EQ(g_player.skip_request, 1);
  EXPECT_EQ(status(), VORNAX_STATUS_PAUSED);
  // The skip takes effect at the next read, after the data already read
  // (about half a second of the track); the track would end at 900 ms.
  as_user([] { return VORNAX_CALL(player_set_pause, 0); });
  board.run_for(sim::milliseconds(650));
  EXPECT_EQ(status(), VORNAX_STATUS_IDLE);
  EXPECT_EQ(board.card().open_file_count(), 0);

  // A single file in repeat starts over instead.
  play_file("ms0:/tone.mp3", VORNAX_MODE_REPEAT);
  board.run_for(sim::milliseconds(100));
  as_user([] { return VORNAX_CALL(player_next); });
  board.run_for(sim::milliseconds(650));
  EXPECT_EQ(g_player.skip_request, 0);
  EXPECT_EQ(status(), VORNAX_STATUS_PLAYING);
}

TEST_F(ControlLibrary, ShutdownLetsTheTrackPlayToItsEnd) {
  add_track("ms0:/tone.mp3");
  play_file("ms0:/tone.mp3", VORNAX_MODE_ONCE);
  board.run_for(sim::milliseconds(100));
  EXPECT_EQ(as_user([] { return VORNAX_CALL(player_shutdown); }), 0);
  board.run_for(sim::milliseconds(400));
  EXPECT_FALSE(board.loader().unloaded());
  EXPECT_EQ(status(), VORNAX_STATUS_PLAYING);
  board.run_for(sim::seconds(1.5));
  EXPECT_TRUE(board.loader().unloaded());
  EXPECT_EQ(blocks_played(), 46080u / 1024u);  // the whole track was heard
}

TEST(ShutdownAndStop, UnloadInEitherOrder) {
  for (bool shutdown_first : {true, false}) {
    sim::Board board;
    board.set_clock_seconds(1);
    board.card().add_file("ms0:/tone.mp3", test::fixture("tone_1s_440.mp3"));
    board.loader().load();
    board.run_for(sim::milliseconds(20));
    char* path = board.user_memory().string("ms0:/tone.mp3");
    sim::call_as(board, ThreadMode::USER,
                 [&] { return VORNAX_CALL(player_play_file, path, VORNAX_MODE_REPEAT, 0); });
    board.run_for(sim::milliseconds(100));
    sim::call_as(board, ThreadMode::USER, [&] {
      if (shutdown_first) VORNAX_CALL(player_shutdown);
      VORNAX_CALL(player_stop);
      if (!shutdown_first) VORNAX_CALL(player_shutdown);
      return 0;
    });
    board.run_for(sim::milliseconds(300));
    EXPECT_TRUE(board.loader().unloaded())
        << (shutdown_first ? "shutdown, stop" : "stop, shutdown");
    EXPECT_TRUE(board.faults().empty());
  }
}

// A caller better than the player asks for a folder, or a reopen, right
// after a shutdown: the player's teardown runs while the caller waits on the
// card, so a folder or file opened then would outlive the module's code.
// Both are refused, and the module unloads holding nothing.
TEST(ShutdownAndStop, CallsThatWouldOpenOnTheCardAfterAShutdownAreRefused) {
  sim::Board board;
  board.set_clock_seconds(1);
  board.card().add_file("ms0:/PSP/MUSIC/a.mp3", test::fixture("tone_1s_440.mp3"));
  board.loader().load();
  board.run_for(sim::milliseconds(20));
  char* folder = board.user_memory().string("ms0:/PSP/MUSIC/");
  int32_t folder_result = 0, reopen_result = 0;
  sim::call_as(board, ThreadMode::USER, [&] {
    VORNAX_CALL(player_shutdown);
    folder_result = VORNAX_CALL(player_play_folder, folder, nullptr, 0, -1, VORNAX_MODE_ONCE, 0);
    reopen_result = VORNAX_CALL(player_reopen);
    return 0;
  }, 6);
  board.run_for(sim::milliseconds(300));
  EXPECT_EQ(folder_result, VORNAX_ERROR_REFUSED);
  EXPECT_EQ(reopen_result, VORNAX_ERROR_REFUSED);
  EXPECT_EQ(board.trace().count("sceIoDopen"), 0u);
  EXPECT_TRUE(board.loader().unloaded());
  EXPECT_TRUE(board.faults().empty()) << board.faults().front();
}

// The game exits while another module's thread is in the middle of a
// folder scan, waiting on the card: the exit watch waits for the call to
// return before the module unloads, and nothing is left open.
TEST(ShutdownAndStop, TheGameExitingDuringACallersScanUnloadsOnceTheCallReturns) {
  sim::Board board;
  board.set_clock_seconds(1);
  board.card().add_file("ms0:/other/a.mp3", test::fixture("tone_1s_440.mp3"));
  board.loader().load();
  board.run_for(sim::seconds(9));  // past the automatic start
  // A slow card: the folder's open alone outlasts two polls of the exit watch.
  board.card().set_latency({2000, 200000, 500});
  char* folder = board.user_memory().string("ms0:/other/");
  bool returned = false;
  board.spawn("other module", 32, ThreadMode::USER, [&] {
    VORNAX_CALL(player_play_folder, folder, nullptr, 0, -1, VORNAX_MODE_ONCE, 0);
    returned = true;
  });
  board.loader().start_exit_thread();
  board.run_for(sim::milliseconds(120));
  ASSERT_FALSE(returned) << "the caller still waits on the card";
  EXPECT_FALSE(board.loader().unloaded()) << "the exit watch waits for it";
  board.run_for(sim::seconds(1));
  EXPECT_TRUE(returned);
  EXPECT_TRUE(board.loader().unloaded());
  EXPECT_EQ(board.card().open_folder_count(), 0);
  EXPECT_TRUE(board.faults().empty()) << board.faults().front();
}

TEST_F(ControlLibrary, StoppedPlayerStaysStopped) {
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) add_track(std::string("ms0:/M/") + name);
  play_folder("ms0:/M/", -1, VORNAX_MODE_REPEAT);
  board.run_for(sim::milliseconds(100));
  // The second request finds the player busy: its wake-up is counted.
  play_folder("ms0:/M/", -1, VORNAX_MODE_REPEAT);
  as_user([] { return VORNAX_CALL(player_stop); });
  EXPECT_EQ(board.kernel().find(g_player.player_thread)->wakeup_count, 0);
  board.trace().clear();
  board.run_for(sim::seconds(3));
  EXPECT_TRUE(opened().empty());
  EXPECT_EQ(status(), VORNAX_STATUS_IDLE);
  EXPECT_EQ(board.card().open_file_count(), 0);

  // A file request the player had not served yet is dropped as well: a
  // later wake-up with nothing to play (a missing folder) opens nothing.
  play_file("ms0:/M/a.mp3", VORNAX_MODE_ONCE);
  board.run_for(sim::milliseconds(100));
  char* other = board.user_memory().string("ms0:/M/b.mp3");
  as_user([&] {
    VORNAX_CALL(player_play_file, other, VORNAX_MODE_ONCE, 0);
    return VORNAX_CALL(player_stop);
  });
  board.run_for(sim::milliseconds(200));
  board.trace().clear();
  play_folder("ms0:/MISSING/", -1, VORNAX_MODE_ONCE);
  board.run_for(sim::milliseconds(200));
  EXPECT_TRUE(opened().empty());
  EXPECT_EQ(status(), VORNAX_STATUS_IDLE);
}

}  // namespace
}  // namespace control_library
