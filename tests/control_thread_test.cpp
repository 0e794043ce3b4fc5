// The control thread on the simulated console, in virtual time: the
// automatic start, the hot-keys and their change rule, the feedback text,
// the clock presets and the exit watch.
#include <cctype>
#include <string>
#include <vector>

#include "panel/overlay_font.h"
#include "test_support.h"
#include "vornax.h"

namespace {

constexpr char FOLDER[] = "ms0:/PSP/MUSIC/";
constexpr char PANEL_THREAD[] = "VORMAIN_Thread";

// The card lists a folder in insertion order, so these are list entries 0..2.
struct Track {
  const char* name;
  const char* fixture;
};
constexpr Track TRACKS[] = {
    {"alpha.mp3", "tone_1s_440.mp3"},
    {"bravo.mp3", "cbr_stereo_44k.mp3"},  // 2 s: long enough to be cut off
    {"charlie.mp3", "mono_44k.mp3"},
};

constexpr uint32_t NOTE = BUTTON_NOTE;
constexpr uint32_t NOTE_L = BUTTON_NOTE | BUTTON_L;
constexpr uint32_t NOTE_SQUARE = BUTTON_NOTE | BUTTON_SQUARE;
constexpr uint32_t NOTE_TRIANGLE = BUTTON_NOTE | BUTTON_TRIANGLE;

constexpr int64_t POLL_US = 50000;
constexpr int FEEDBACK_POLLS = 35;
constexpr int TEXT_LINE = 265;
constexpr int ORDER_COLUMN = 43;
constexpr int CLOCK_COLUMN = 48;
constexpr uint32_t GAME_PICTURE = 0x00406080;

std::string path_of(int entry) { return std::string(FOLDER) + TRACKS[entry].name; }

class PanelConsole {
 public:
  PanelConsole() {
    board.set_clock_seconds(1);
    for (const Track& t : TRACKS) {
      board.card().add_file(std::string(FOLDER) + t.name, test::fixture(t.fixture));
    }
    board.loader().load();
  }

  // Past the automatic start (8 s after the control thread began, 10 ms
  // after the load) and its first poll.
  void start() { board.run_until(sim::milliseconds(8100)); }

  // Holds a button word for at least one poll; 60 ms never spans a poll
  // without seeing it, and a second poll of the same word does nothing.
  void press(uint32_t buttons) {
    board.controller().set_buttons(buttons);
    board.run_for(sim::milliseconds(60));
  }

  // Console calls of one name made by the control thread at or after `from_us`.
  std::vector<const sim::TraceRecord*> panel_calls(const std::string& name, int64_t from_us = 0) {
    std::vector<const sim::TraceRecord*> out;
    for (const sim::TraceRecord* r : board.trace().calls(name)) {
      if (r->thread == PANEL_THREAD && r->t_us >= from_us) out.push_back(r);
    }
    return out;
  }

  // Files the player opened at or after `from_us`, in order.
  std::vector<std::string> opened(int64_t from_us = 0) {
    std::vector<std::string> out;
    for (const sim::TraceRecord* r : board.trace().calls("sceIoOpen")) {
      if (r->t_us >= from_us) out.push_back(r->args.at(0).text);
    }
    return out;
  }

  // How many times the control thread suspended or resumed the player.
  size_t pause_toggles(int64_t from_us) {
    return panel_calls("sceKernelSuspendThread", from_us).size() +
           panel_calls("sceKernelResumeThread", from_us).size();
  }

  int64_t now_us() const { return sim::to_microseconds(board.now()); }

  // White on black text of the font's glyphs, on the feedback line.
  ::testing::AssertionResult shows(int column, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
      const uint8_t* glyph = overlay_font[static_cast<uint8_t>(text[i]) & 0x7F];
      for (int r = 0; r < 7; ++r) {
        for (int k = 0; k < 8; ++k) {
          const int x = column * 8 + static_cast<int>(i) * 8 + k;
          const uint32_t want = (glyph[r] & (0x80 >> k)) != 0 ? 0xFFFFFFu : 0u;
          const uint32_t got = board.display().pixel(x, TEXT_LINE + r);
          if (got != want) {
            return ::testing::AssertionFailure() << "\"" << text << "\" at column " << column
                                                 << ": pixel (" << x << ", " << TEXT_LINE + r
                                                 << ") is " << std::hex << got;
          }
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

  sim::Board board;
};

class ControlThread : public ::testing::Test, public PanelConsole {
 protected:
  void TearDown() override {
    EXPECT_TRUE(board.faults().empty()) << board.faults().front();
  }
};

TEST_F(ControlThread, WaitsEightSecondsThenLoadsTheFolderPaused) {
  board.run_until(sim::milliseconds(8005));
  for (const sim::TraceRecord& r : board.trace().records()) {
    if (r.kind == sim::TraceRecord::CALL && r.thread == PANEL_THREAD) {
      EXPECT_EQ(r.name, "sceKernelDelayThread") << "at " << r.t_us << " us";
    }
  }
  EXPECT_EQ(board.trace().count("sceIoDopen"), 0u);
  EXPECT_EQ(g_player.paused, 1);

  start();
  const auto scans = panel_calls("sceIoDopen");
  ASSERT_EQ(scans.size(), 1u);
  EXPECT_EQ(scans[0]->args.at(0).text, FOLDER);
  EXPECT_GE(scans[0]->t_us, 8000000);
  ASSERT_EQ(g_player.track_count, 3);
  for (int i = 0; i < 3; ++i) EXPECT_STREQ(g_player.track_names[i], TRACKS[i].name);
  EXPECT_EQ(g_player.repeat, 1);
  EXPECT_EQ(g_player.paused, 1);
  EXPECT_EQ(player_get_status(), VORNAX_STATUS_IDLE);

  // Ready but silent: the player was suspended before it could open a file.
  board.run_for(sim::seconds(2));
  EXPECT_TRUE(opened().empty());
  EXPECT_TRUE(board.kernel().find(g_player.player_thread)->suspended);
}

TEST_F(ControlThread, NoteWithLPlaysEntryOneOfTheListFirst) {
  start();
  press(NOTE_L);
  press(0);
  board.run_for(sim::milliseconds(500));
  const auto files = opened();
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(files[0], path_of(1));
  EXPECT_EQ(g_player.paused, 0);
  EXPECT_EQ(player_get_status(), VORNAX_STATUS_PLAYING);
}

// The button memory changes only on a sample that is non-zero and new, so
// a release does not re-arm a combination but any other button word does.
struct ChangeRuleCase {
  const char* what;
  std::vector<uint32_t> samples;  // each held for one poll or two
  size_t toggles;
};

void PrintTo(const ChangeRuleCase& c, std::ostream* os) { *os << c.what; }

class ChangeRule : public ::testing::TestWithParam<ChangeRuleCase>, public PanelConsole {};

TEST_P(ChangeRule, DecidesHowOftenTheCombinationActs) {
  start();
  const int64_t from = now_us();
  for (uint32_t b : GetParam().samples) press(b);
  EXPECT_EQ(pause_toggles(from), GetParam().toggles);
  EXPECT_EQ(g_player.paused, GetParam().toggles % 2 == 0 ? 1 : 0);
  EXPECT_TRUE(board.faults().empty());
}

INSTANTIATE_TEST_SUITE_P(
    ControlThread, ChangeRule,
    ::testing::Values(
        ChangeRuleCase{"held", {NOTE_L, NOTE_L, NOTE_L}, 1},
        ChangeRuleCase{"pressed, released, pressed", {NOTE_L, 0, NOTE_L}, 1},
        ChangeRuleCase{"Note alone in between", {NOTE_L, NOTE, NOTE_L}, 2},
        ChangeRuleCase{"Circle joins", {NOTE_L, NOTE_L | BUTTON_CIRCLE}, 2},
        ChangeRuleCase{"L without Note", {BUTTON_L, 0, BUTTON_L}, 0}),
    [](const ::testing::TestParamInfo<ChangeRuleCase>& info) {
      std::string name;
      for (const char* c = info.param.what; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      }
      return name;
    });

TEST_F(ControlThread, NoteLAndRInOnePollResumeAndSkip) {
  start();
  const int64_t from = now_us();
  press(NOTE_L | BUTTON_R);
  board.run_for(sim::milliseconds(300));
  EXPECT_EQ(pause_toggles(from), 1u);
  EXPECT_EQ(g_player.paused, 0);
  // Nothing was playing yet: the skip had no track to end, and entry 1,
  // the first of the list, plays.
  EXPECT_EQ(opened(from), std::vector<std::string>{path_of(1)});

  // While a track plays, Note + R ends it at the player's next read.
  const int64_t skipped = now_us();
  press(NOTE | BUTTON_R);
  board.run_for(sim::milliseconds(700));
  EXPECT_EQ(opened(skipped), std::vector<std::string>{path_of(2)});
}

TEST_F(ControlThread, NoteSquareTwiceReturnsToOrderAndShowsEachMode) {
  start();
  press(NOTE_L);
  board.run_for(sim::milliseconds(500));
  board.display().clear(GAME_PICTURE);

  const int64_t first = now_us();
  press(NOTE_SQUARE);
  EXPECT_EQ(g_player.random_mode, 1);
  EXPECT_TRUE(shows(ORDER_COLUMN, "RAND"));
  // The playing track ends at the player's next read, within half a second.
  board.run_for(sim::milliseconds(700));
  EXPECT_FALSE(opened(first).empty());

  press(NOTE);
  const int64_t second = now_us();
  press(NOTE_SQUARE);
  EXPECT_EQ(g_player.random_mode, 0);
  EXPECT_TRUE(shows(ORDER_COLUMN, "SEQ "));
  board.run_for(sim::milliseconds(700));
  const auto files = opened(second);
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(files[0], path_of(0)) << "sequential order starts afresh with entry 0";

  // Drawn on 35 consecutive polls from the one that saw the press, then no more.
  board.run_for(sim::seconds(2));
  const auto draws = panel_calls("sceDisplayGetMode", second);
  ASSERT_EQ(draws.size(), static_cast<size_t>(FEEDBACK_POLLS));
  EXPECT_EQ(draws.back()->t_us - draws.front()->t_us, (FEEDBACK_POLLS - 1) * POLL_US);
  board.display().clear(GAME_PICTURE);
  board.run_for(sim::milliseconds(200));
  EXPECT_EQ(board.display().pixel(ORDER_COLUMN * 8, TEXT_LINE), GAME_PICTURE);
}

// Order toggles made while nothing plays yet ask for a fresh start with
// entry 0; the skips they make have no track to end, so entry 0 is heard.
TEST_F(ControlThread, OrderToggledTwiceWhilePausedStartsWithEntryZero) {
  start();
  for (uint32_t b : {NOTE_SQUARE, NOTE, NOTE_SQUARE, NOTE, NOTE_L}) press(b);
  board.run_for(sim::milliseconds(500));
  EXPECT_EQ(g_player.random_mode, 0);
  EXPECT_EQ(opened(), std::vector<std::string>{path_of(0)});
  EXPECT_EQ(player_get_status(), VORNAX_STATUS_PLAYING);
}

// The card keeps the automatic start's scan busy for milliseconds; a
// shutdown then unloads the module, ending the control thread mid-scan,
// and its folder must not stay open.
TEST(ControlThreadUnload, DuringTheAutomaticScanLeavesNoFolderOpen) {
  // 8.010 s: the folder open (10 ms), then its entries (2 ms each).
  for (int64_t at_ms : {8015, 8025}) {
    PanelConsole panel;
    sim::Board& board = panel.board;
    board.run_until(sim::milliseconds(at_ms));
    ASSERT_EQ(board.card().open_folder_count(), 1) << at_ms << ": the scan is under way";
    board.run_in_thread(sim::ThreadMode::KERNEL, [] { player_shutdown(); }, 6);
    board.run_for(sim::milliseconds(100));
    ASSERT_TRUE(board.loader().unloaded()) << at_ms;
    EXPECT_EQ(board.card().open_folder_count(), 0) << at_ms;
    EXPECT_TRUE(board.faults().empty()) << at_ms;
  }
}

TEST_F(ControlThread, NoteTriangleStepsThroughTheClockPresets) {
  struct Step {
    int32_t cpu_mhz, bus_mhz;
    const char* readout;
  };
  const Step steps[] = {
      {266, 133, "266:133"}, {333, 166, "333:166"}, {133, 66, "133:066"},
      {222, 111, "222:111"}, {266, 133, "266:133"},
  };
  start();
  std::vector<sim::ClockChange> expected;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.readout);
    press(NOTE_TRIANGLE);
    EXPECT_EQ(board.power().cpu_mhz(), s.cpu_mhz);
    EXPECT_EQ(board.power().bus_mhz(), s.bus_mhz);
    EXPECT_TRUE(shows(CLOCK_COLUMN, s.readout));
    press(NOTE);  // re-arms the combination
    expected.push_back({0, s.cpu_mhz, 0});
    expected.push_back({0, 0, s.bus_mhz});
  }
  const auto& changes = board.power().clock_changes();
  ASSERT_EQ(changes.size(), expected.size());
  for (size_t i = 0; i < changes.size(); ++i) {
    EXPECT_EQ(changes[i].cpu_mhz, expected[i].cpu_mhz) << i;
    EXPECT_EQ(changes[i].bus_mhz, expected[i].bus_mhz) << i;
  }
}

// Both texts at once over a game's picture; the picture is kept for the
// README (the test writes it only into the build tree).
TEST_F(ControlThread, OrderTextAndReadoutShowTogether) {
  uint32_t* fb = board.display().frame_buffer();
  for (int y = 0; y < sim::Display::HEIGHT; ++y) {
    for (int x = 0; x < sim::Display::BUFFER_WIDTH; ++x) {
      const uint32_t red = static_cast<uint32_t>(x * 255 / 479 % 256);
      const uint32_t blue = static_cast<uint32_t>(y * 255 / 271);
      fb[y * sim::Display::BUFFER_WIDTH + x] = red | 0x30u << 8 | blue << 16;
    }
  }
  start();
  press(NOTE_SQUARE);
  press(NOTE_TRIANGLE);
  EXPECT_TRUE(shows(ORDER_COLUMN, "RAND"));
  EXPECT_TRUE(shows(CLOCK_COLUMN, "266:133"));
  EXPECT_TRUE(board.display().save_png(std::string(VORNAX_BINARY_DIR) + "/overlay.png"));
}

// The system's program-loading thread is created last; with many threads
// about it lies well past the first 50 ids, and it must still be found.
class ExitWatch : public ::testing::TestWithParam<int>, public PanelConsole {};

TEST_P(ExitWatch, EndsThePlayerMidTrackAndUnloadsWithinOnePoll) {
  start();
  press(NOTE_L);
  board.run_for(sim::seconds(1));
  ASSERT_EQ(g_player.playing, 1);
  ASSERT_EQ(opened(), std::vector<std::string>{path_of(1)});
  const int32_t player = g_player.player_thread;
  for (int i = 0; i < GetParam(); ++i) {
    board.spawn("game worker " + std::to_string(i), 40, sim::ThreadMode::KERNEL,
                  [] { sceKernelSleepThread(); });
  }

  const sim::Ticks exit_at = board.now();
  board.loader().start_exit_thread();
  board.run_for(sim::milliseconds(200));
  ASSERT_TRUE(board.loader().unloaded());
  EXPECT_LE(board.loader().unload_time() - exit_at, sim::milliseconds(50));
  const auto ends = panel_calls("sceKernelTerminateDeleteThread");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0]->args.at(0).number, player);
  const auto releases = panel_calls("sceAudioChRelease");
  ASSERT_EQ(releases.size(), 1u);
  EXPECT_EQ(releases[0]->args.at(0).number, 7);
  // The player ended mid-track; its file is closed for it.
  const auto closes = panel_calls("sceIoClose");
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0]->args.at(0).number, board.trace().calls("sceIoOpen").back()->result);
  EXPECT_EQ(board.card().open_file_count(), 0);
  EXPECT_FALSE(board.loader().module_code_running());
  EXPECT_TRUE(board.faults().empty()) << board.faults().front();
}

INSTANTIATE_TEST_SUITE_P(ControlThread, ExitWatch, ::testing::Values(0, 60),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "WithExtraThreads" + std::to_string(info.param);
                         });

TEST_F(ControlThread, AFailedUnloadIsTriedAgainAtTheNextPoll) {
  start();
  press(NOTE_L);
  board.run_for(sim::milliseconds(300));
  board.loader().fail_next_unload();
  const sim::Ticks exit_at = board.now();
  board.loader().start_exit_thread();
  board.run_for(sim::milliseconds(500));
  ASSERT_TRUE(board.loader().unloaded());
  // Two polls, each road waiting one block for callers to have left.
  EXPECT_LE(board.loader().unload_time() - exit_at, sim::milliseconds(100 + 2 * 25));
  EXPECT_EQ(panel_calls("sceKernelSelfStopUnloadModule").size(), 2u);
  EXPECT_EQ(panel_calls("sceAudioChRelease").size(), 1u) << "the channel is given back once";
  EXPECT_EQ(panel_calls("sceIoClose").size(), 1u) << "and the file closed once";
  EXPECT_FALSE(board.loader().module_code_running());
  EXPECT_TRUE(board.faults().empty()) << board.faults().front();
}

}  // namespace
