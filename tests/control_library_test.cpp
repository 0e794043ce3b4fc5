// The control library on the simulator, called through the export table by
// NID from threads of other modules, as their import stubs would.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sim/errors.h"
#include "sim/library/library_calls.h"
#include "test_support.h"
#include "tracks/track_list.h"

namespace {

using sim::ThreadMode;

constexpr int32_t REFUSED = VORNAX_ERROR_REFUSED;

class ControlLibrary : public test::LoadedConsole {
 protected:
  template <class Body>
  int32_t as_user(Body body) {
    return sim::call_as(console, ThreadMode::USER, body);
  }
  template <class Body>
  int32_t as_kernel(Body body) {
    return sim::call_as(console, ThreadMode::KERNEL, body);
  }

  void add_track(const std::string& path, const char* fixture_name = "tone_1s_440.mp3") {
    console.card().add_file(path, test::fixture(fixture_name));
  }

  int32_t play_file(const std::string& path, int32_t mode, int32_t offset = 0) {
    char* text = console.user_memory().string(path);
    return as_user([&] { return VORNAX_CALL(player_play_file, text, mode, offset); });
  }
  int32_t play_folder(const std::string& folder, int32_t start_index, int32_t mode,
                      int32_t offset = 0) {
    char* text = console.user_memory().string(folder);
    return as_user([&] {
      return VORNAX_CALL(player_play_folder, text, nullptr, 0, start_index, mode, offset);
    });
  }
  int32_t status() {
    return as_user([] { return VORNAX_CALL(player_get_status); });
  }

  // Paths opened since the trace was last cleared, in order.
  std::vector<std::string> opened() {
    std::vector<std::string> paths;
    for (const sim::TraceRecord* r : console.trace().calls("sceIoOpen"))
      paths.push_back(r->args[0].text);
    return paths;
  }
  size_t blocks_played() { return console.audio().blocks(g_player.audio_channel).size(); }
  // A descriptor closed twice, or one that was never open, fails its close.
  void expect_every_close_succeeded() {
    for (const sim::TraceRecord* r : console.trace().calls("sceIoClose")) EXPECT_EQ(r->result, 0);
  }
};

// ---- Status, pause, modes --------------------------------------------------

TEST_F(ControlLibrary, StatusFollowsTheOpenTrackAndThePause) {
  // The control thread starts with paused = 1 and nothing open.
  EXPECT_EQ(g_player.paused, 1);
  EXPECT_EQ(status(), VORNAX_STATUS_IDLE);

  add_track("ms0:/tone.mp3");
  // A play request's result is that of the resume, which fails here: the
  // player thread was not suspended.
  EXPECT_NE(play_file("ms0:/tone.mp3", VORNAX_MODE_ONCE), REFUSED);
  console.run_for(sim::milliseconds(100));
  EXPECT_EQ(status(), VORNAX_STATUS_PLAYING);

  EXPECT_EQ(as_user([] { return VORNAX_CALL(player_set_pause, 7); }), 0);
  EXPECT_EQ(g_player.paused, 7);  // stored as given
  EXPECT_EQ(status(), VORNAX_STATUS_PAUSED);
  const size_t blocks = blocks_played();
  console.run_for(sim::milliseconds(300));
  EXPECT_EQ(blocks_played(), blocks);  // suspended

  EXPECT_EQ(as_user([] { return VORNAX_CALL(player_set_pause, 0); }), 0);
  console.run_for(sim::milliseconds(100));
  EXPECT_EQ(status(), VORNAX_STATUS_PLAYING);
  EXPECT_GT(blocks_played(), blocks);
}

// A play request reads idle until the player has opened the file: not
// playing while the card opens it, and never for a file that is not there.
TEST_F(ControlLibrary, NothingPlaysBeforeItsOpenSucceeded) {
  add_track("ms0:/tone.mp3");
  add_track("ms0:/M/a.mp3");
  auto resume = [&] {
    sim::ResumeCells cells = sim::ResumeCells::in_user_memory(console);
    return as_user([&] { return cells.call(); });
  };
  // Runs until the player asks the card to open a path that starts so.
  auto until_open_of = [&](const std::string& start) {
    auto opening = [&] {
      const auto opens = console.trace().calls("sceIoOpen");
      return !opens.empty() && opens.back()->args[0].text.rfind(start, 0) == 0;
    };
    console.kernel().run_while([&] { return !opening(); }, console.kernel().now() + sim::seconds(2));
    ASSERT_TRUE(opening()) << start;
  };
  struct Case {
    const char* path;  // a file, or a folder
    int32_t playing;   // once opened: status and resume code
    int32_t resume;
  } cases[] = {
      {"ms0:/missing.mp3", VORNAX_STATUS_IDLE, VORNAX_RESUME_NONE},
      {"ms0:/tone.mp3", VORNAX_STATUS_PLAYING, VORNAX_RESUME_FILE},
      {"ms0:/M/", VORNAX_STATUS_PLAYING, VORNAX_RESUME_FOLDER},
  };
  for (const Case& c : cases) {
    const std::string path = c.path;
    if (path.back() == '/') {
      play_folder(path, -1, VORNAX_MODE_ONCE);
    } else {
      play_file(path, VORNAX_MODE_ONCE);
    }
    // The card takes 10 ms to open a file; the track before, if any, plays
    // its last block first.
    until_open_of(path);
    console.run_for(sim::milliseconds(5));
    EXPECT_EQ(status(), VORNAX_STATUS_IDLE) << path;
    EXPECT_EQ(resume(), VORNAX_RESUME_NONE) << path;
    console.run_for(sim::milliseconds(50));
    EXPECT_EQ(status(), c.playing) << path;
    EXPECT_EQ(resume(), c.resume) << path;
  }
}

TEST_F(ControlLibrary, ModesOtherThanOnceAndRepeatKeepRepeat) {
  add_track("ms0:/M/a.mp3");
  struct Case {
    int32_t repeat_before, mode, repeat_after;
  };
  const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 3, 0}, {1, 3, 1},
                        {1, 1, 0}, {0, 2, 1}, {1, -1, 1}};
  for (bool folder : {false, true}) {
    for (const Case& c : cases) {
      g_player.repeat = c.repeat_before;
      if (folder) {
        play_folder("ms0:/M/", -1, c.mode);
      } else {
        play_file("ms0:/M/a.mp3", c.mode);
      }
      EXPECT_EQ(g_player.repeat, c.repeat_after)
          << (folder ? "folder" : "file") << " mode " << c.mode;
    }
  }
}

TEST_F(ControlLibrary, PlayFileSeeksOnlyForAnOffset) {
  add_track("ms0:/tone.mp3");
  for (int32_t offset : {0, 1000}) {
    console.trace().clear();
    play_file("ms0:/tone.mp3", VORNAX_MODE_ONCE, offset);
    EXPECT_EQ(g_player.position, offset);
    // Long enough for the block that ends the track before to play first.
    console.run_for(sim::milliseconds(80));
    const auto seeks = console.trace().calls("sceIoLseek");
    // The size, the head at the file's start, then the offset if there is one.
    ASSERT_EQ(seeks.size(), offset == 0 ? 2u : 3u);
    EXPECT_EQ(seeks.back()->args[1].number, offset);
    EXPECT_EQ(seeks.back()->args[2].number, IO_SEEK_SET);
  }
}

TEST_F(ControlLibrary, SmallCallsReturnZero) {
  struct Case {
    const char* what;
    std::function<int32_t()> call;
    const int32_t* field;
    int32_t expected;
  };
  const Case cases[] = {
      {"set_volume 150", [] { return VORNAX_CALL(player_set_volume, 150); },
       &g_player.volume_percent, 150},
      // No track has started: the skip names none.
      {"next", [] { return VORNAX_CALL(player_next); }, &g_player.skip_request, 0},
      {"reserved", [] { return VORNAX_CALL(player_reserved); }, nullptr, 0},
      {"release when idle", [] { return VORNAX_CALL(player_release); }, &g_player.file_released, 0},
      {"reopen when idle", [] { return VORNAX_CALL(player_reopen); }, &g_player.file_released, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(as_user(c.call), 0) << c.what;
    if (c.field != nullptr) {
      EXPECT_EQ(*c.field, c.expected) << c.what;
    }
  }
  EXPECT_EQ(console.trace().count("sceIoOpen") + console.trace().count("sceIoClose"), 0u);
}

TEST(ControlLibraryWithoutPlayer, PauseNeedsAPlayerThread) {
  g_player = PlayerState{};
  set_start_values();  // player_thread -1: never started
  EXPECT_EQ(VORNAX_CALL(player_set_pause, 1), -1);
  EXPECT_EQ(g_player.paused, 0);
}

// ---- Folders ---------------------------------------------------------------

TEST_F(ControlLibrary, StartIndexChoosesTheFirstEntryInOrder) {
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) add_track(std::string("ms0:/M/") + name);
  struct Case {
    int32_t start_index, mode;
    const char* first;  // null: nothing plays
  };
  const Case cases[] = {
      {-1, VORNAX_MODE_ONCE, "ms0:/M/a.mp3"},  {0, VORNAX_MODE_ONCE, "ms0:/M/b.mp3"},
      {2, VORNAX_MODE_REPEAT, "ms0:/M/a.mp3"}, {2, VORNAX_MODE_ONCE, nullptr},
      {-5, VORNAX_MODE_ONCE, "ms0:/M/a.mp3"},
  };
  for (const Case& c : cases) {
    console.trace().clear();
    play_folder("ms0:/M/", c.start_index, c.mode, 5000);
    EXPECT_EQ(g_player.position, 0);  // a folder's first track starts at its beginning
    EXPECT_EQ(g_player.seek_pending, 0);
    console.run_for(sim::milliseconds(50));
    const auto paths = opened();
    if (c.first == nullptr) {
      EXPECT_TRUE(paths.empty()) << c.start_index;
      EXPECT_EQ(status(), VORNAX_STATUS_IDLE);
    } else {
      ASSERT_FALSE(paths.empty()) << c.start_index;
      EXPECT_EQ(paths.front(), c.first) << c.start_index;
    }
  }
}

// ---- Resume information ----------------------------------------------------

TEST_F(ControlLibrary, ResumeInfoWritesOnlyTheCellsOfItsAnswer) {
  add_track("ms0:/M/a.mp3");
  add_track("ms0:/M/b.mp3");
  auto resume = [&](sim::ResumeCells& cells) {
    cells = sim::ResumeCells::in_user_memory(console);
    return as_user([&] { return cells.call(); });
  };
  sim::ResumeCells cells;

  EXPECT_EQ(resume(cells), VORNAX_RESUME_NONE);
  for (const int32_t* cell :
       {cells.count_out, cells.index_out, cells.mode_out, cells.position_out}) {
    EXPECT_FALSE(cells.written(cell));
  }
  EXPECT_FALSE(cells.written(cells.path_out));

  play_file("ms0:/M/b.mp3", VORNAX_MODE_REPEAT, 1000);
  console.run_for(sim::milliseconds(50));
  EXPECT_EQ(resume(cells), VORNAX_RESUME_FILE);
  EXPECT_EQ(cells.path(), g_player.track_path);
  EXPECT_EQ(*cells.mode_out, VORNAX_MODE_REPEAT);
  EXPECT_EQ(*cells.position_out, 1000);
  EXPECT_FALSE(cells.written(cells.folder_out));
  EXPECT_FALSE(cells.written(cells.names_out));
  EXPECT_FALSE(cells.written(cells.count_out));
  EXPECT_FALSE(cells.written(cells.index_out));

  play_folder("ms0:/M/", -1, VORNAX_MODE_ONCE);  // entry 0 plays
  console.run_for(sim::milliseconds(50));
  EXPECT_EQ(resume(cells), VORNAX_RESUME_FOLDER);
  EXPECT_EQ(cells.folder(), g_player.folder_path);
  EXPECT_EQ(cells.names(), static_cast<const void*>(g_player.track_names));
  EXPECT_EQ(*cells.count_out, 2);
  EXPECT_EQ(*cells.index_out, 0);  // not -1
  EXPECT_EQ(*cells.mode_out, VORNAX_MODE_ONCE);
  EXPECT_EQ(*cells.position_out, 0);
  EXPECT_FALSE(cells.written(cells.path_out));
}

TEST_F(ControlLibrary, ResumeInfoFedBackToThePlayFunctions) {
  add_track("ms0:/one.mp3", "cbr_stereo_44k.mp3");
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) add_track(std::string("ms0:/M/") + name);

  // A single file, released mid-track: the same file again from where it stopped.
  play_file("ms0:/one.mp3", VORNAX_MODE_ONCE, 2000);
  console.run_for(sim::milliseconds(200));
  EXPECT_EQ(as_user([] { return VORNAX_CALL(player_release); }), 0);
  sim::ResumeCells cells = sim::ResumeCells::in_user_memory(console);
  ASSERT_EQ(as_user([&] { return cells.call(); }), VORNAX_RESUME_FILE);
  const std::string path = g_player.track_path;
  const int32_t position = g_player.position;
  EXPECT_GT(position, 2000);
  console.trace().clear();
  // The released player was suspended: the resume succeeds.
  EXPECT_EQ(as_user([&] {
              return VORNAX_CALL(player_play_file, cells.path(), *cells.mode_out,
                                 *cells.position_out);
            }),
            0);
  EXPECT_EQ(g_player.track_path, path);
  console.run_for(sim::milliseconds(50));
  EXPECT_EQ(opened(), std::vector<std::string>{"ms0:/one.mp3"});
  EXPECT_EQ(console.trace().calls("sceIoLseek").back()->args[1].number, position);
  EXPECT_EQ(status(), VORNAX_STATUS_PLAYING);

  // A folder while entry 1 plays: the folder rescanned, entry 1 first again.
  play_folder("ms0:/M/", 0, VORNAX_MODE_REPEAT);
  console.run_for(sim::milliseconds(80));  // the file's last block plays first
  cells = sim::ResumeCells::in_user_memory(console);
  ASSERT_EQ(as_user([&] { return cells.call(); }), VORNAX_RESUME_FOLDER);
  EXPECT_EQ(*cells.index_out, 0);
  console.trace().clear();
  EXPECT_NE(as_user([&] {
              return VORNAX_CALL(player_play_folder, cells.folder(), cells.names(),
                                 *cells.count_out, *cells.index_out, *cells.mode_out,
                                 *cells.position_out);
            }),
            REFUSED);
  EXPECT_STREQ(g_player.folder_path, "ms0:/M/");
  console.run_for(sim::milliseconds(50));
  EXPECT_EQ(opened(), std::vector<std::string>{"ms0:/M/b.mp3"});
  EXPECT_EQ(g_player.repeat, 1);
  expect_every_close_succeeded();
}

// ---- Release and reopen ----------------------------------------------------

struct Heard {
  std::vector<int16_t> samples;
  int opens = 0;
};

// Plays a file from an offset to its end, released and reopened mid-track
// or not, on a console of its own.
Heard play_to_the_end(bool release_midway) {
  constexpr int32_t OFFSET = 4000;
  sim::Board console;
  console.set_clock_seconds(1);
  console.card().add_file("ms0:/song.mp3", test::fixture("cbr_stereo_44k.mp3"));
  console.loader().load();
  console.run_for(sim::milliseconds(20));
  char* path = console.user_memory().string("ms0:/song.mp3");
  auto user = [&](auto body) { return sim::call_as(console, ThreadMode::USER, body); };
  user([&] { return VORNAX_CALL(player_play_file, path, VORNAX_MODE_ONCE, OFFSET); });
  console.run_for(sim::milliseconds(300));

  if (release_midway) {
    // The first read is the file's head, from its start; the rest follow the offset.
    int64_t bytes_read = 0;
    const auto reads = console.trace().calls("sceIoRead");
    for (size_t i = 1; i < reads.size(); ++i) bytes_read += reads[i]->result;
    EXPECT_EQ(user([] { return VORNAX_CALL(player_release); }), 0);
    EXPECT_EQ(console.card().open_file_count(), 0);
    EXPECT_EQ(g_player.position, OFFSET + bytes_read);  // where reading stopped
    EXPECT_EQ(user([] { return VORNAX_CALL(player_get_status); }), VORNAX_STATUS_PAUSED);
    const size_t blocks = console.audio().blocks(g_player.audio_channel).size();
    console.run_for(sim::milliseconds(500));
    EXPECT_EQ(console.audio().blocks(g_player.audio_channel).size(), blocks);
    EXPECT_EQ(user([] { return VORNAX_CALL(player_reopen); }), 0);
    EXPECT_EQ(console.card().open_file_count(), 1);
    EXPECT_EQ(user([] { return VORNAX_CALL(player_get_status); }), VORNAX_STATUS_PLAYING);
    // A second reopen has no release to pair with.
    EXPECT_EQ(user([] { return VORNAX_CALL(player_reopen); }), 0);
    EXPECT_EQ(console.card().open_file_count(), 1);
  }
  console.run_for(sim::seconds(3));

  EXPECT_EQ(g_player.playing, 0);
  EXPECT_EQ(console.card().open_file_count(), 0);
  for (const sim::TraceRecord* r : console.trace().calls("sceIoClose")) EXPECT_EQ(r->result, 0);
  EXPECT_TRUE(console.faults().empty());
  Heard heard;
  for (const sim::CapturedBlock& b : console.audio().blocks(g_player.audio_channel)) {
    heard.samples.insert(heard.samples.end(), b.samples.begin(), b.samples.end());
  }
  heard.opens = console.card().opens_of("ms0:/song.mp3");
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
  console.run_for(sim::milliseconds(100));
  as_user([] { return VORNAX_CALL(player_set_pause, 1); });
  console.trace().clear();
  EXPECT_EQ(as_user([] { return VORNAX_CALL(player_release); }), 0);  // the close's result
  EXPECT_EQ(console.card().open_file_count(), 0);
  ASSERT_EQ(console.trace().count("sceIoLseek"), 1u);
  EXPECT_EQ(g_player.position, console.trace().calls("sceIoLseek")[0]->result);
  EXPECT_GT(g_player.position, 0);
  EXPECT_EQ(status(), VORNAX_STATUS_PAUSED);

  EXPECT_EQ(as_user([] { return VORNAX_CALL(player_reopen); }), 0);
  EXPECT_EQ(console.card().opens_of("ms0:/tone.mp3"), 2);
  EXPECT_EQ(status(), VORNAX_STATUS_PLAYING);
  const size_t blocks = blocks_played();
  console.run_for(sim::milliseconds(300));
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
         console.card().remove("ms0:/M/a.mp3");
         VORNAX_CALL(player_reopen);
       },
       {"ms0:/M/a.mp3", "ms0:/M/b.mp3"}},
  };
  for (const Case& c : cases) {
    add_track("ms0:/M/a.mp3");
    add_track("ms0:/M/b.mp3");
    play_folder("ms0:/M/", -1, VORNAX_MODE_ONCE);
    console.run_for(sim::milliseconds(100));
    ASSERT_EQ(as_user([] { return VORNAX_CALL(player_release); }), 0) << c.what;
    EXPECT_EQ(g_player.file_handle, -1) << c.what;
    console.trace().clear();
    as_user([&] {
      c.after_release();
      return 0;
    });
    // The data already read plays out first.
    console.run_for(sim::milliseconds(800));
    EXPECT_EQ(opened(), c.opened_after) << c.what;
    expect_every_close_succeeded();
    as_user([] { return VORNAX_CALL(player_stop); });
    console.run_for(sim::milliseconds(50));
    EXPECT_EQ(console.card().open_file_count(), 0) << c.what;
  }
}

TEST_F(ControlLibrary, ReopenActsOnlyAfterARelease) {
  add_track("ms0:/a.mp3");
  add_track("ms0:/b.mp3");
  play_file("ms0:/a.mp3", VORNAX_MODE_ONCE);
  console.run_for(sim::milliseconds(100));
  // Without a release: the open file stays the only one.
  EXPECT_EQ(as_user([] { return VORNAX_CALL(player_reopen); }), 0);
  EXPECT_EQ(console.card().opens_of("ms0:/a.mp3"), 1);

  // A release forgotten by a new track: the new file is not replaced.
  as_user([] { return VORNAX_CALL(player_release); });
  play_file("ms0:/b.mp3", VORNAX_MODE_ONCE);
  console.run_for(sim::milliseconds(100));
  EXPECT_EQ(as_user([] { return VORNAX_CALL(player_reopen); }), 0);
  EXPECT_EQ(console.card().opens_of("ms0:/a.mp3"), 1);
  EXPECT_EQ(console.card().opens_of("ms0:/b.mp3"), 1);
  EXPECT_EQ(console.card().open_file_count(), 1);
  // The first release closes b.mp3; the second has nothing left to close.
  EXPECT_EQ(as_user([] { return VORNAX_CALL(player_release); }), 0);
  EXPECT_EQ(as_user([] { return VORNAX_CALL(player_release); }), 0);
  EXPECT_EQ(console.card().open_file_count(), 0);

  // A release the player outlived: resumed without a reopen, it went on to
  // the next entry of the list, whose file a late reopen must not replace.
  add_track("ms0:/M/a.mp3");
  add_track("ms0:/M/b.mp3");
  play_folder("ms0:/M/", -1, VORNAX_MODE_ONCE);
  console.run_for(sim::milliseconds(100));
  as_user([] { return VORNAX_CALL(player_release); });
  as_user([] { return VORNAX_CALL(player_set_pause, 0); });
  console.run_for(sim::milliseconds(800));
  ASSERT_EQ(console.card().opens_of("ms0:/M/b.mp3"), 1);
  EXPECT_EQ(as_user([] { return VORNAX_CALL(player_reopen); }), 0);
  EXPECT_EQ(console.card().opens_of("ms0:/M/b.mp3"), 1);
  EXPECT_EQ(console.card().open_file_count(), 1);
  expect_every_close_succeeded();
}

// ---- Skip, stop and shutdown -----------------------------------------------

TEST_F(ControlLibrary, NextWhilePausedActsOnceResumed) {
  add_track("ms0:/tone.mp3");
  play_file("ms0:/tone.mp3", VORNAX_MODE_ONCE);
  console.run_for(sim::milliseconds(100));
  as_user([] { return VORNAX_CALL(player_set_pause, 1); });
  as_user([] { return VORNAX_CALL(player_next); });
  console.run_for(sim::milliseconds(300));
  EXPECT_EQ(g_player.skip_request, 1);
  EXPECT_EQ(status(), VORNAX_STATUS_PAUSED);
  // The skip takes effect at the next read, after the data already read
  // (about half a second of the track); the track would end at 900 ms.
  as_user([] { return VORNAX_CALL(player_set_pause, 0); });
  console.run_for(sim::milliseconds(650));
  EXPECT_EQ(status(), VORNAX_STATUS_IDLE);
  EXPECT_EQ(console.card().open_file_count(), 0);

  // A single file in repeat starts over instead.
  play_file("ms0:/tone.mp3", VORNAX_MODE_REPEAT);
  console.run_for(sim::milliseconds(100));
  as_user([] { return VORNAX_CALL(player_next); });
  console.run_for(sim::milliseconds(650));
  EXPECT_EQ(g_player.skip_request, 0);
  EXPECT_EQ(status(), VORNAX_STATUS_PLAYING);
}

TEST_F(ControlLibrary, ShutdownLetsTheTrackPlayToItsEnd) {
  add_track("ms0:/tone.mp3");
  play_file("ms0:/tone.mp3", VORNAX_MODE_ONCE);
  console.run_for(sim::milliseconds(100));
  EXPECT_EQ(as_user([] { return VORNAX_CALL(player_shutdown); }), 0);
  console.run_for(sim::milliseconds(400));
  EXPECT_FALSE(console.loader().unloaded());
  EXPECT_EQ(status(), VORNAX_STATUS_PLAYING);
  console.run_for(sim::seconds(1.5));
  EXPECT_TRUE(console.loader().unloaded());
  EXPECT_EQ(blocks_played(), 46080u / 1024u);  // the whole track was heard
}

TEST(ShutdownAndStop, UnloadInEitherOrder) {
  for (bool shutdown_first : {true, false}) {
    sim::Board console;
    console.set_clock_seconds(1);
    console.card().add_file("ms0:/tone.mp3", test::fixture("tone_1s_440.mp3"));
    console.loader().load();
    console.run_for(sim::milliseconds(20));
    char* path = console.user_memory().string("ms0:/tone.mp3");
    sim::call_as(console, ThreadMode::USER,
                 [&] { return VORNAX_CALL(player_play_file, path, VORNAX_MODE_REPEAT, 0); });
    console.run_for(sim::milliseconds(100));
    sim::call_as(console, ThreadMode::USER, [&] {
      if (shutdown_first) VORNAX_CALL(player_shutdown);
      VORNAX_CALL(player_stop);
      if (!shutdown_first) VORNAX_CALL(player_shutdown);
      return 0;
    });
    console.run_for(sim::milliseconds(300));
    EXPECT_TRUE(console.loader().unloaded())
        << (shutdown_first ? "shutdown, stop" : "stop, shutdown");
    EXPECT_TRUE(console.faults().empty());
  }
}

// A caller better than the player asks for a folder, or a reopen, right
// after a shutdown: the player's teardown runs while the caller waits on the
// card, so a folder or file opened then would outlive the module's code.
// Both are refused, and the module unloads holding nothing.
TEST(ShutdownAndStop, CallsThatWouldOpenOnTheCardAfterAShutdownAreRefused) {
  sim::Board console;
  console.set_clock_seconds(1);
  console.card().add_file("ms0:/PSP/MUSIC/a.mp3", test::fixture("tone_1s_440.mp3"));
  console.loader().load();
  console.run_for(sim::milliseconds(20));
  char* folder = console.user_memory().string("ms0:/PSP/MUSIC/");
  int32_t folder_result = 0, reopen_result = 0;
  sim::call_as(console, ThreadMode::USER, [&] {
    VORNAX_CALL(player_shutdown);
    folder_result = VORNAX_CALL(player_play_folder, folder, nullptr, 0, -1, VORNAX_MODE_ONCE, 0);
    reopen_result = VORNAX_CALL(player_reopen);
    return 0;
  }, 6);
  console.run_for(sim::milliseconds(300));
  EXPECT_EQ(folder_result, VORNAX_ERROR_REFUSED);
  EXPECT_EQ(reopen_result, VORNAX_ERROR_REFUSED);
  EXPECT_EQ(console.trace().count("sceIoDopen"), 0u);
  EXPECT_TRUE(console.loader().unloaded());
  EXPECT_TRUE(console.faults().empty()) << console.faults().front();
}

// The game exits while another module's thread is in the middle of a
// folder scan, waiting on the card: the exit watch waits for the call to
// return before the module unloads, and nothing is left open.
TEST(ShutdownAndStop, TheGameExitingDuringACallersScanUnloadsOnceTheCallReturns) {
  sim::Board console;
  console.set_clock_seconds(1);
  console.card().add_file("ms0:/other/a.mp3", test::fixture("tone_1s_440.mp3"));
  console.loader().load();
  console.run_for(sim::seconds(9));  // past the automatic start
  // A slow card: the folder's open alone outlasts two polls of the exit watch.
  console.card().set_latency({2000, 200000, 500});
  char* folder = console.user_memory().string("ms0:/other/");
  bool returned = false;
  console.spawn("other module", 32, ThreadMode::USER, [&] {
    VORNAX_CALL(player_play_folder, folder, nullptr, 0, -1, VORNAX_MODE_ONCE, 0);
    returned = true;
  });
  console.loader().start_exit_thread();
  console.run_for(sim::milliseconds(120));
  ASSERT_FALSE(returned) << "the caller still waits on the card";
  EXPECT_FALSE(console.loader().unloaded()) << "the exit watch waits for it";
  console.run_for(sim::seconds(1));
  EXPECT_TRUE(returned);
  EXPECT_TRUE(console.loader().unloaded());
  EXPECT_EQ(console.card().open_folder_count(), 0);
  EXPECT_TRUE(console.faults().empty()) << console.faults().front();
}

TEST_F(ControlLibrary, StoppedPlayerStaysStopped) {
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) add_track(std::string("ms0:/M/") + name);
  play_folder("ms0:/M/", -1, VORNAX_MODE_REPEAT);
  console.run_for(sim::milliseconds(100));
  // The second request finds the player busy: its wake-up is counted.
  play_folder("ms0:/M/", -1, VORNAX_MODE_REPEAT);
  as_user([] { return VORNAX_CALL(player_stop); });
  EXPECT_EQ(console.kernel().find(g_player.player_thread)->wakeup_count, 0);
  console.trace().clear();
  console.run_for(sim::seconds(3));
  EXPECT_TRUE(opened().empty());
  EXPECT_EQ(status(), VORNAX_STATUS_IDLE);
  EXPECT_EQ(console.card().open_file_count(), 0);

  // A file request the player had not served yet is dropped as well: a
  // later wake-up with nothing to play (a missing folder) opens nothing.
  play_file("ms0:/M/a.mp3", VORNAX_MODE_ONCE);
  console.run_for(sim::milliseconds(100));
  char* other = console.user_memory().string("ms0:/M/b.mp3");
  as_user([&] {
    VORNAX_CALL(player_play_file, other, VORNAX_MODE_ONCE, 0);
    return VORNAX_CALL(player_stop);
  });
  console.run_for(sim::milliseconds(200));
  console.trace().clear();
  play_folder("ms0:/MISSING/", -1, VORNAX_MODE_ONCE);
  console.run_for(sim::milliseconds(200));
  EXPECT_TRUE(opened().empty());
  EXPECT_EQ(status(), VORNAX_STATUS_IDLE);
}

// ---- Callers that may not pass what they pass -------------------------------

// Runs `call` on a user-mode thread and checks that it was refused and left
// every byte of the player's state as it was.
void expect_refused_unchanged(sim::Board& console, ThreadMode mode, const char* what,
                              const std::function<int32_t()>& call) {
  std::vector<unsigned char> before(sizeof g_player), after(sizeof g_player);
  const int32_t result = sim::call_as(console, mode, [&] {
    // Taken in the caller's thread: a refused call makes no console call,
    // so no other thread runs in between.
    std::memcpy(before.data(), &g_player, sizeof g_player);
    const int32_t r = call();
    std::memcpy(after.data(), &g_player, sizeof g_player);
    return r;
  });
  EXPECT_EQ(result, REFUSED) << what;
  EXPECT_TRUE(before == after) << what;
}

TEST_F(ControlLibrary, UserCallerMayPassOnlyUserMemory) {
  add_track("ms0:/tone.mp3");
  play_file("ms0:/tone.mp3", VORNAX_MODE_ONCE);  // playing: the resume cells would be written
  console.run_for(sim::milliseconds(100));

  static const char HOST_PATH[] = "ms0:/tone.mp3";
  const std::string heap_path = "ms0:/tone.mp3";
  char* unterminated = static_cast<char*>(console.user_memory().alloc(300));
  std::memset(unterminated, 'a', 300);
  sim::ResumeCells good = sim::ResumeCells::in_user_memory(console);
  char* misaligned_base = static_cast<char*>(console.user_memory().alloc(16));
  auto* misaligned = reinterpret_cast<int32_t*>(misaligned_base + 1);

  struct Case {
    const char* what;
    std::function<int32_t()> call;
  };
  const Case cases[] = {
      {"path in the caller's kernel-side memory",
       [] { return VORNAX_CALL(player_play_file, HOST_PATH, 1, 0); }},
      {"path on the heap", [&] { return VORNAX_CALL(player_play_file, heap_path.c_str(), 1, 0); }},
      {"path on the caller's stack",
       [] {
         char local[] = "ms0:/tone.mp3";
         return VORNAX_CALL(player_play_file, local, 1, 0);
       }},
      {"the module's track list as a path",
       [] { return VORNAX_CALL(player_play_file, g_player.track_names[0], 1, 0); }},
      {"unterminated path", [&] { return VORNAX_CALL(player_play_file, unterminated, 1, 0); }},
      {"null path", [] { return VORNAX_CALL(player_play_file, nullptr, 1, 0); }},
      {"folder outside user memory",
       [] { return VORNAX_CALL(player_play_folder, HOST_PATH, nullptr, 0, -1, 1, 0); }},
      {"the module's state as an out cell",
       [&] {
         return VORNAX_CALL(player_get_resume_info, good.path_out, good.folder_out, good.names_out,
                            good.count_out, good.index_out, good.mode_out, &g_player.running);
       }},
      {"an out cell on the caller's stack",
       [&] {
         vornax_address local = 0;
         return VORNAX_CALL(player_get_resume_info, &local, good.folder_out, good.names_out,
                            good.count_out, good.index_out, good.mode_out, good.position_out);
       }},
      {"a misaligned out cell",
       [&] {
         return VORNAX_CALL(player_get_resume_info, good.path_out, good.folder_out, good.names_out,
                            good.count_out, good.index_out, misaligned, good.position_out);
       }},
  };
  for (const Case& c : cases) expect_refused_unchanged(console, ThreadMode::USER, c.what, c.call);
  EXPECT_FALSE(good.written(good.path_out));
  EXPECT_EQ(status(), VORNAX_STATUS_PLAYING);
}

// The console's services check pointers against the caller's mode: while
// it is a user caller's, they refuse kernel memory, the module's own record
// included. Run straight in a user caller's mode, the library's work on
// that record fails (the scan finds nothing, the open is refused); the
// exported functions run their body in kernel mode and put the caller's
// mode back on return.
TEST_F(ControlLibrary, AUserCallersRequestReachesTheServicesInKernelMode) {
  add_track("ms0:/M/a.mp3");
  add_track("ms0:/M/b.mp3");
  std::snprintf(g_player.folder_path, sizeof g_player.folder_path, "ms0:/M/");
  std::snprintf(g_player.track_path, sizeof g_player.track_path, "ms0:/M/a.mp3");
  // The body without the switch: the caller's mode reaches the services.
  EXPECT_EQ(as_user([] {
              scan_folder();
              return g_player.track_count;
            }),
            0);
  EXPECT_EQ(as_user([] { return sceIoOpen(g_player.track_path, IO_READ_ONLY, IO_PERMISSIONS); }),
            sim::ERROR_ILLEGAL_ADDRESS);

  // Through the library.
  EXPECT_NE(play_folder("ms0:/M/", -1, VORNAX_MODE_ONCE), REFUSED);
  EXPECT_EQ(g_player.track_count, 2);
  console.run_for(sim::milliseconds(100));
  EXPECT_EQ(status(), VORNAX_STATUS_PLAYING);
  EXPECT_EQ(as_user([] { return VORNAX_CALL(player_release); }), 0);
  EXPECT_EQ(console.card().open_file_count(), 0);
  EXPECT_EQ(as_user([] { return VORNAX_CALL(player_reopen); }), 0);
  EXPECT_GE(g_player.file_handle, 0);
  EXPECT_EQ(console.card().open_file_count(), 1);
  EXPECT_EQ(console.card().opens_of("ms0:/M/a.mp3"), 2);

  // The caller's mode is back once a function returns.
  EXPECT_EQ(as_user([] {
              VORNAX_CALL(player_get_status);
              return sceIoDopen(g_player.folder_path);
            }),
            sim::ERROR_ILLEGAL_ADDRESS);
  EXPECT_EQ(as_kernel([] {
              const int32_t folder = sceIoDopen(g_player.folder_path);
              sceIoDclose(folder);
              return folder >= 0 ? 0 : folder;
            }),
            0);
}

TEST_F(ControlLibrary, PathsLongerThan255BytesAreRefusedForEveryCaller) {
  add_track("ms0:/tone.mp3");
  for (ThreadMode mode : {ThreadMode::USER, ThreadMode::KERNEL}) {
    for (size_t length : {256u, 300u}) {
      char* path = console.user_memory().string("ms0:/" + std::string(length - 5, 'p'));
      expect_refused_unchanged(console, mode, "long file path",
                               [&] { return VORNAX_CALL(player_play_file, path, 1, 0); });
      expect_refused_unchanged(console, mode, "long folder path", [&] {
        return VORNAX_CALL(player_play_folder, path, nullptr, 0, -1, 1, 0);
      });
    }
  }
  // 255 bytes fit, from either kind of caller.
  const std::string longest = "ms0:/" + std::string(250, 'p');
  char* user_path = console.user_memory().string(longest);
  EXPECT_NE(as_user([&] { return VORNAX_CALL(player_play_file, user_path, 1, 0); }), REFUSED);
  EXPECT_EQ(g_player.track_path, longest);
  // A kernel-mode caller is trusted with memory outside user memory.
  EXPECT_NE(as_kernel([&] { return VORNAX_CALL(player_play_file, "ms0:/tone.mp3", 1, 0); }),
            REFUSED);
  EXPECT_STREQ(g_player.track_path, "ms0:/tone.mp3");
}

TEST_F(ControlLibrary, UserCallerMayPassBackTheModulesOwnPaths) {
  add_track("ms0:/M/a.mp3");
  play_folder("ms0:/M/", -1, VORNAX_MODE_ONCE);
  console.run_for(sim::milliseconds(50));
  // names is never read, so anything may be passed there.
  EXPECT_NE(as_user([] {
              return VORNAX_CALL(player_play_folder, g_player.folder_path, &g_player.running, -9,
                                 -1, 1, 0);
            }),
            REFUSED);
  EXPECT_STREQ(g_player.folder_path, "ms0:/M/");
  console.run_for(sim::milliseconds(50));
  EXPECT_STREQ(g_player.track_path, "ms0:/M/a.mp3");
  EXPECT_NE(as_user([] { return VORNAX_CALL(player_play_file, g_player.track_path, 1, 0); }),
            REFUSED);
  EXPECT_STREQ(g_player.track_path, "ms0:/M/a.mp3");
}

}  // namespace
