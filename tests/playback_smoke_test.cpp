#include "test_support.h"

namespace {

using Playback = test::LoadedBoard;

TEST_F(Playback, SingleFileIsHeardPacedByTheChannel) {
  board.card().add_file("ms0:/tone.mp3", test::fixture("tone_1s_440.mp3"));
  request_file("ms0:/tone.mp3", 1);
  board.run_for(sim::seconds(3));
  EXPECT_EQ(g_player.playing, 0);
  EXPECT_EQ(g_player.active, 0);
  EXPECT_EQ(g_player.audio_channel, 7);
  const auto& blocks = board.audio().blocks(7);
  // 46080 frames decode; full blocks of 1024 are played, the partly filled half is dropped.
  EXPECT_EQ(blocks.size(), 46080u / 1024u);
  for (size_t i = 1; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].start_sample, blocks[i - 1].start_sample + 1024);
  }
}

}  // namespace
