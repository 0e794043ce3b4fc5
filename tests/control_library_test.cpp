// The control library on the simulator, called through the export table by
// NID from threads of other modules, as their import stubs would: status,
// pause and modes, folders, resume information. The release and reopen,
// skip, stop and shutdown are in control_library_release_test.cpp; what a
// caller may pass in control_library_callers_test.cpp.
#include "control_library.h"

namespace control_library {
namespace {

// ---- Status, pause, modes --------------------------------------------------

TEST_F(ControlLibrary, StatusFollowsTheOpenTrackAndThePause) {
  // The control thread starts with paused = 1 and nothing open.
  EXPECT_EQ(g_player.paused, 1);
  EXPECT_EQ(status(), VORNAX_STATUS_IDLE);

  add_track("ms0:/tone.mp3");
  // A play request's result is that of the resume, which fails here: the
  // player thread was not suspended.
  EXPECT_NE(play_file("ms0:/tone.mp3", VORNAX_MODE_ONCE), REFUSED);
  board.run_for(sim::milliseconds(100));
  EXPECT_EQ(status(), VORNAX_STATUS_PLAYING);

  EXPECT_EQ(as_user([] { return VORNAX_CALL(player_set_pause, 7); }), 0);
  EXPECT_EQ(g_player.paused, 7);  // stored as given
  EXPECT_EQ(status(), VORNAX_STATUS_PAUSED);
  const size_t blocks = blocks_played();
  board.run_for(sim::milliseconds(300));
  EXPECT_EQ(blocks_played(), blocks);  // suspended

  EXPECT_EQ(as_user([] { return VORNAX_CALL(player_set_pause, 0); }), 0);
  board.run_for(sim::milliseconds(100));
  EXPECT_EQ(status(), VORNAX_STATUS_PLAYING);
  EXPECT_GT(blocks_played(), blocks);
}

// A play request reads idle until the player has opened the file: not
// playing while the card opens it, and never for a file that is not there.
TEST_F(ControlLibrary, NothingPlaysBeforeItsOpenSucceeded) {
  add_track("ms0:/tone.mp3");
  add_track("ms0:/M/a.mp3");
  auto resume = [&] {
    sim::ResumeCells cells = sim::ResumeCells::in_user_memory(board);
    return as_user([&] { return cells.call(); });
  };
  // Runs until the player asks the card to open a path that starts so.
  auto until_open_of = [&](const std::string& start) {
    auto opening = [&] {
      const auto opens = board.trace().calls("sceIoOpen");
      return !opens.empty() && opens.back()->args[0].text.rfind(start, 0) == 0;
    };
    board.kernel().run_while([&] { return !opening(); }, board.kernel().now() + sim::seconds(2));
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
    board.run_for(sim::milliseconds(5));
    EXPECT_EQ(status(), VORNAX_STATUS_IDLE) << path;
    EXPECT_EQ(resume(), VORNAX_RESUME_NONE) << path;
    board.run_for(sim::milliseconds(50));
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
    board.trace().clear();
    play_file("ms0:/tone.mp3", VORNAX_MODE_ONCE, offset);
    EXPECT_EQ(g_player.position, offset);
    // Long enough for the block that ends the track before to play first.
    board.run_for(sim::milliseconds(80));
    const auto seeks = board.trace().calls("sceIoLseek");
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
  EXPECT_EQ(board.trace().count("sceIoOpen") + board.trace().count("sceIoClose"), 0u);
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
    board.trace().clear();
    play_folder("ms0:/M/", c.start_index, c.mode, 5000);
    EXPECT_EQ(g_player.position, 0);  // a folder's first track starts at its beginning
    EXPECT_EQ(g_player.seek_pending, 0);
    board.run_for(sim::milliseconds(50));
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
    cells = sim::ResumeCells::in_user_memory(board);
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
  board.run_for(sim::milliseconds(50));
  EXPECT_EQ(resume(cells), VORNAX_RESUME_FILE);
  EXPECT_EQ(cells.path(), g_player.track_path);
  EXPECT_EQ(*cells.mode_out, VORNAX_MODE_REPEAT);
  EXPECT_EQ(*cells.position_out, 1000);
  EXPECT_FALSE(cells.written(cells.folder_out));
  EXPECT_FALSE(cells.written(cells.names_out));
  EXPECT_FALSE(cells.written(cells.count_out));
  EXPECT_FALSE(cells.written(cells.index_out));

  play_folder("ms0:/M/", -1, VORNAX_MODE_ONCE);  // entry 0 plays
  board.run_for(sim::milliseconds(50));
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
  board.run_for(sim::milliseconds(200));
  EXPECT_EQ(as_user([] { return VORNAX_CALL(player_release); }), 0);
  sim::ResumeCells cells = sim::ResumeCells::in_user_memory(board);
  ASSERT_EQ(as_user([&] { return cells.call(); }), VORNAX_RESUME_FILE);
  const std::string path = g_player.track_path;
  const int32_t position = g_player.position;
  EXPECT_GT(position, 2000);
  board.trace().clear();
  // The released player was suspended: the resume succeeds.
  EXPECT_EQ(as_user([&] {
              return VORNAX_CALL(player_play_file, cells.path(), *cells.mode_out,
                                 *cells.position_out);
            }),
            0);
  EXPECT_EQ(g_player.track_path, path);
  board.run_for(sim::milliseconds(50));
  EXPECT_EQ(opened(), std::vector<std::string>{"ms0:/one.mp3"});
  EXPECT_EQ(board.trace().calls("sceIoLseek").back()->args[1].number, position);
  EXPECT_EQ(status(), VORNAX_STATUS_PLAYING);

  // A folder while entry 1 plays: the folder rescanned, entry 1 first again.
  play_folder("ms0:/M/", 0, VORNAX_MODE_REPEAT);
  board.run_for(sim::milliseconds(80));  // the file's last block plays first
  cells = sim::ResumeCells::in_user_memory(board);
  ASSERT_EQ(as_user([&] { return cells.call(); }), VORNAX_RESUME_FOLDER);
  EXPECT_EQ(*cells.index_out, 0);
  board.trace().clear();
  EXPECT_NE(as_user([&] {
              return VORNAX_CALL(player_play_folder, cells.folder(), cells.names(),
                                 *cells.count_out, *cells.index_out, *cells.mode_out,
                                 *cells.position_out);
            }),
            REFUSED);
  EXPECT_STREQ(g_player.folder_path, "ms0:/M/");
  board.run_for(sim::milliseconds(50));
  EXPECT_EQ(opened(), std::vector<std::string>{"ms0:/M/b.mp3"});
  EXPECT_EQ(g_player.repeat, 1);
  expect_every_close_succeeded();
}

}  // namespace
}  // namespace control_library
