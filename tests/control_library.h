// The control library's fixture: a loaded console and the calls of another
// module's threads, user or kernel, through the export table by NID.
#pragma once

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sim/errors.h"
#include "sim/library/library_calls.h"
#include "test_support.h"
#include "tracks/track_list.h"

namespace control_library {

using sim::ThreadMode;

constexpr int32_t REFUSED = VORNAX_ERROR_REFUSED;

class ControlLibrary : public test::LoadedBoard {
 protected:
  template <class Body>
  int32_t as_user(Body body) {
    return sim::call_as(board, ThreadMode::USER, body);
  }
  template <class Body>
  int32_t as_kernel(Body body) {
    return sim::call_as(board, ThreadMode::KERNEL, body);
  }

  void add_track(const std::string& path, const char* fixture_name = "tone_1s_440.mp3") {
    board.card().add_file(path, test::fixture(fixture_name));
  }

  int32_t play_file(const std::string& path, int32_t mode, int32_t offset = 0) {
    char* text = board.user_memory().string(path);
    return as_user([&] { return VORNAX_CALL(player_play_file, text, mode, offset); });
  }
  int32_t play_folder(const std::string& folder, int32_t start_index, int32_t mode,
                      int32_t offset = 0) {
    char* text = board.user_memory().string(folder);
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
    for (const sim::TraceRecord* r : board.trace().calls("sceIoOpen"))
      paths.push_back(r->args[0].text);
    return paths;
  }
  size_t blocks_played() { return board.audio().blocks(g_player.audio_channel).size(); }
  // A descriptor closed twice, or one that was never open, fails its close.
  void expect_every_close_succeeded() {
    for (const sim::TraceRecord* r : board.trace().calls("sceIoClose")) EXPECT_EQ(r->result, 0);
  }
};

}  // namespace control_library
