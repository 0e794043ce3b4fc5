// Shared pieces of the tests: fixtures, a loaded console, and the request
// helper that asks the control library to play a file, as another module
// would.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/player_state.h"
#include "platform/services.h"
#include "sim/board.h"
#include "vornax.h"

namespace test {

inline std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<uint8_t> fixture(const std::string& name) {
  auto bytes = read_file(std::string(VORNAX_SOURCE_DIR) + "/tests/fixtures/" + name);
  if (bytes.empty() && name != "empty.mp3") ADD_FAILURE() << "missing fixture " << name;
  return bytes;
}

// A console with the module loaded and started (past module_start, before
// the control thread's automatic start).
class LoadedBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    board.set_clock_seconds(1);
    board.loader().load();
    board.run_for(sim::milliseconds(20));
  }
  void TearDown() override { EXPECT_TRUE(board.faults().empty()) << board.faults().front(); }

  // Plays one file through the control library, from a thread of the
  // test's own.
  void request_file(const std::string& path, int32_t mode, int32_t offset = 0) {
    board.run_in_thread(sim::ThreadMode::KERNEL,
                          [&] { player_play_file(path.c_str(), mode, offset); });
  }

  // The samples the player's channel played, interleaved stereo.
  std::vector<int16_t> played_samples() {
    std::vector<int16_t> out;
    for (const sim::CapturedBlock& b : board.audio().blocks(g_player.audio_channel)) {
      out.insert(out.end(), b.samples.begin(), b.samples.end());
    }
    return out;
  }

  sim::Board board;
};

}  // namespace test
