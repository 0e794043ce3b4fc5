// Shared pieces of the tests: fixtures, a loaded console, and the request
// helpers that drive the player thread by storing request fields and waking
// it, as the control library does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/player_state.h"
#include "platform/console.h"
#include "sim/console.h"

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
class LoadedConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    console.set_clock_seconds(1);
    console.loader().load();
    console.run_for(sim::milliseconds(20));
  }
  void TearDown() override { EXPECT_TRUE(console.faults().empty()) << console.faults().front(); }

  // Plays one file: the stores of player_play_file, then a wake-up and a
  // resume, made from a thread of the test's own.
  void request_file(const std::string& path, int32_t mode, int32_t offset = 0) {
    console.run_in_thread(sim::ThreadMode::KERNEL, [&] {
      if (mode == 1) g_player.repeat = 0;
      if (mode == 2) g_player.repeat = 1;
      std::snprintf(g_player.track_path, sizeof g_player.track_path, "%s", path.c_str());
      g_player.track_count = 0;
      g_player.track_index = 0;
      g_player.skip_request = 0;
      g_player.open_request = 1;
      g_player.playing = 0;
      g_player.position = offset;
      g_player.seek_pending = offset != 0 ? 1 : 0;
      sceKernelWakeupThread(g_player.player_thread);
      g_player.paused = 0;
      sceKernelResumeThread(g_player.player_thread);
    });
  }

  // The samples the player's channel played, interleaved stereo.
  std::vector<int16_t> played_samples() {
    std::vector<int16_t> out;
    for (const sim::CapturedBlock& b : console.audio().blocks(g_player.audio_channel)) {
      out.insert(out.end(), b.samples.begin(), b.samples.end());
    }
    return out;
  }

  sim::Console console;
};

}  // namespace test
