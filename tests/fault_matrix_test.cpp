// The module against the faults a console meets: a card pulled mid-song,
// failing reads, busy channels, a kernel out of memory, odd frame buffers,
// crowded folders, overlong paths and names, damaged files. The rows are in
// tables by theme (fault_matrix_*_test.cpp); each arranges the fault, drives
// the module through it and says which end states the module's rules allow.
// Every row also checks, after each step, that nothing crashed, that the
// state record keeps its rules and that nothing was written outside it, and
// at the end that the module still answers its library, plays a good file
// and unloads.
#include "fault_matrix.h"

namespace fault_matrix {
namespace {

TEST_P(FaultMatrix, SurvivesAndEndsInAnAllowedState) {
  const Fault& fault = GetParam();
  Drive r;
  fault.arrange(r);
  if (IsSkipped()) return;
  r.load();
  fault.drive(r);
  if (HasFatalFailure()) return;
  EXPECT_EQ(fault.allowed(r), "");
  r.check("end state");
  if (HasFatalFailure()) return;

  // Still answering: a status, resume information, and a stop that leaves it idle.
  const int32_t status = r.status();
  EXPECT_TRUE(status == VORNAX_STATUS_IDLE || status == VORNAX_STATUS_PLAYING ||
              status == VORNAX_STATUS_PAUSED) << status;
  int32_t cells[4] = {};  // count, index, mode, position
  vornax_address addresses[3] = {};  // path, folder, names
  const int32_t resume = r.call([&] {
    return player_get_resume_info(&addresses[0], &addresses[1], &addresses[2], &cells[0], &cells[1],
                                  &cells[2], &cells[3]);
  });
  EXPECT_TRUE(resume == VORNAX_RESUME_NONE || resume == VORNAX_RESUME_FILE ||
              resume == VORNAX_RESUME_FOLDER) << resume;
  r.call_any([] { return player_stop(); });
  r.run(milliseconds(100), "stopped");
  EXPECT_EQ(r.status(), VORNAX_STATUS_IDLE);
  EXPECT_EQ(r.board.card().open_file_count(), 0);

  if (fault.plays_afterwards) {
    r.board.card().add_file("ms0:/after.mp3", test::fixture("short_3frames_48k.mp3"));
    const size_t before = r.blocks_played();
    r.play_file("ms0:/after.mp3", VORNAX_MODE_ONCE);
    r.run(milliseconds(300), "a good file after the fault");
    EXPECT_GT(r.blocks_played(), before) << "nothing heard after the fault";
  }

  // Unloads: by itself after a shutdown, or when the system stops it.
  r.call_any([] { return player_shutdown(); });
  r.run(milliseconds(200), "shutdown");
  if (!r.board.loader().unloaded()) {
    r.board.loader().stop();
    r.board.run_for(milliseconds(100));
  }
  EXPECT_TRUE(r.board.loader().unloaded());
  EXPECT_FALSE(r.board.loader().module_code_running());
  if (g_player.audio_channel >= 0 && g_player.audio_channel < 8) {
    EXPECT_FALSE(r.board.audio().is_reserved(g_player.audio_channel)) << "channel kept";
  }
  EXPECT_TRUE(r.board.faults().empty());
  EXPECT_EQ(r.pixels_changed_outside_text(), 0) << "the module drew outside its text box";
}

}  // namespace
}  // namespace fault_matrix
