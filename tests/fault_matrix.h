// The fault matrix's harness: a row (a fault arranged, driven and judged)
// and the console it runs on. The rows live in fault_matrix_*_test.cpp by
// theme; the checks every row passes are in fault_matrix_test.cpp.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "player_call_injection.h"
#include "player_invariants.h"
#include "test_support.h"
#include "vornax.h"

namespace fault_matrix {

using sim::milliseconds;
using sim::seconds;

constexpr char TONE[] = "ms0:/tone.mp3";
constexpr char MUSIC[] = "ms0:/PSP/MUSIC/";

class Drive;

struct Fault {
  const char* name;
  // Before the module loads: card contents and console knobs.
  std::function<void(Drive&)> arrange;
  // Requests, virtual time and the fault itself.
  std::function<void(Drive&)> drive;
  // Empty when the module ended in a state its rules allow.
  std::function<std::string(Drive&)> allowed;
  bool plays_afterwards = true;  // a good file is heard once the fault is over
};

// Rows are named in test names and failure messages by their name alone.
inline void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

// One console, one row.
class Drive {
 public:
  sim::Board board;

  Drive() {
    board.set_clock_seconds(1);
    board.display().clear(0x00123456);
    picture_ = std::vector<uint32_t>(board.display().frame_buffer(),
                                     board.display().frame_buffer() + sim::Display::BUFFER_PIXELS);
  }

  void load() {
    board.loader().load();
    board.run_for(milliseconds(20));
    outside_ = std::make_unique<test::OutsideRecord>();
    check("load");
  }

  // Library calls come from other modules' threads of every kind, taken in
  // turn: better than the player's priority 8 (it runs before the player
  // gets the CPU back from a call), equal to it and worse, in kernel and
  // user mode. Calls that pass the test's own memory are made in kernel
  // mode; the play requests put their path in user memory for a user caller.
  struct Caller {
    int32_t priority;
    sim::ThreadMode mode;
  };
  static constexpr Caller CALLERS[] = {
      {32, sim::ThreadMode::KERNEL}, {6, sim::ThreadMode::USER},  {8, sim::ThreadMode::KERNEL},
      {32, sim::ThreadMode::USER},   {6, sim::ThreadMode::KERNEL}, {8, sim::ThreadMode::USER},
  };

  int32_t call_as(const Caller& caller, const std::function<int32_t()>& body) {
    int32_t result = 0;
    if (broken()) return result;
    const bool finished = board.run_in_thread(caller.mode, [&] { result = body(); }, caller.priority);
    EXPECT_TRUE(finished) << "a library call did not return";
    return result;
  }
  const Caller& next_caller() { return CALLERS[calls_made_++ % std::size(CALLERS)]; }
  // A call that passes pointers into the test's own memory.
  int32_t call(const std::function<int32_t()>& body) {
    const Caller& caller = next_caller();
    return call_as({caller.priority, sim::ThreadMode::KERNEL}, body);
  }
  // A call that passes no pointer, from any kind of caller.
  int32_t call_any(const std::function<int32_t()>& body) { return call_as(next_caller(), body); }

  void play_file(const char* path, int32_t mode, int32_t offset = 0) {
    const Caller& caller = next_caller();
    const char* text = caller.mode == sim::ThreadMode::USER ? board.user_memory().string(path) : path;
    call_as(caller, [&] { return player_play_file(text, mode, offset); });
  }
  void play_folder(const char* folder, int32_t mode, int32_t start_index = -1) {
    const Caller& caller = next_caller();
    const char* text = caller.mode == sim::ThreadMode::USER ? board.user_memory().string(folder) : folder;
    call_as(caller, [&] { return player_play_folder(text, nullptr, 0, start_index, mode, 0); });
  }
  int32_t status() { return call_any([] { return player_get_status(); }); }

  void run(sim::Ticks t, const char* step) {
    if (broken()) return;
    board.run_for(t);
    check(step);
  }

  // A fault halts the console; the row's remaining steps are skipped.
  bool broken() const { return !board.faults().empty(); }

  // What must hold after every step, whatever the fault.
  void check(const std::string& step) {
    ASSERT_TRUE(board.faults().empty()) << step << ": " << board.faults().front();
    EXPECT_EQ(test::broken_invariant(g_player), "") << step;
    if (outside_) {
      EXPECT_TRUE(outside_->unchanged()) << step << ": data outside the record changed";
    }
    EXPECT_TRUE(board.display().guard_intact()) << step;
    // The module holds at most the file it plays, and no folder between
    // scans; a descriptor on its way back from the card is not yet held.
    EXPECT_LE(board.card().open_file_count(), 1) << step;
    const bool in_flight = test::card_call_in_flight(board);
    EXPECT_LE(board.card().open_folder_count(), in_flight ? 1 : 0) << step;
    if (g_player.file_handle < 0 && !in_flight) {
      EXPECT_EQ(board.card().open_file_count(), 0) << step;
    }
  }

  // Only the module's text box (columns 43..54 of line 265) may change on screen.
  int pixels_changed_outside_text() {
    int changed = 0;
    const uint32_t* now = board.display().frame_buffer();
    for (int y = 0; y < sim::Display::HEIGHT; ++y) {
      for (int x = 0; x < sim::Display::BUFFER_WIDTH; ++x) {
        const bool in_box = y >= 265 && y < 272 && x >= 43 * 8 && x < 55 * 8;
        const size_t i = static_cast<size_t>(y) * sim::Display::BUFFER_WIDTH + static_cast<size_t>(x);
        if (!in_box && now[i] != picture_[i]) ++changed;
      }
    }
    return changed;
  }
  int pixels_changed() {
    int changed = 0;
    for (size_t i = 0; i < picture_.size(); ++i) {
      changed += board.display().frame_buffer()[i] != picture_[i] ? 1 : 0;
    }
    return changed;
  }

  size_t blocks_played() {
    size_t n = 0;
    for (int c = 0; c < 8; ++c) n += board.audio().blocks(c).size();
    return n;
  }

  // Callers woken in the middle of the player's console calls.
  test::PlayerCallInjection injection{board};

 private:
  std::vector<uint32_t> picture_;
  std::unique_ptr<test::OutsideRecord> outside_;
  size_t calls_made_ = 0;
};

inline std::string expect_idle(Drive& r) {
  if (g_player.active != 0 || g_player.playing != 0) {
    return "not idle: active " + std::to_string(g_player.active) + ", playing " +
           std::to_string(g_player.playing);
  }
  if (r.board.card().open_file_count() != 0) return "a file is still open";
  return {};
}

// A file that plays to its end or keeps playing, paced by the channel: the
// module may do either with a damaged file, but never run unpaced.
inline std::string idle_or_paced(Drive& r) {
  if (g_player.playing == 0) return expect_idle(r);
  const size_t before = r.blocks_played();
  r.run(milliseconds(500), "still playing");
  const size_t after = r.blocks_played();
  if (after - before > 30) return "more blocks than half a second holds";
  return {};
}

inline std::vector<uint8_t> bytes_of(const std::string& fixture, size_t from = 0, size_t to = SIZE_MAX) {
  std::vector<uint8_t> all = test::fixture(fixture);
  to = std::min(to, all.size());
  return std::vector<uint8_t>(all.begin() + static_cast<std::ptrdiff_t>(from),
                              all.begin() + static_cast<std::ptrdiff_t>(to));
}

inline std::vector<uint8_t> noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  for (auto& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return out;
}

const std::string VECTORS = std::string(VORNAX_SOURCE_DIR) + "/../shared/vectors/";

// A conformance stream played as a file, with repeat; skipped without the vectors.
inline Fault vector_row(const char* name, const char* file) {
  return {
      name,
      [file](Drive& r) {
        std::vector<uint8_t> bytes = test::read_file(VECTORS + file);
        if (bytes.empty()) GTEST_SKIP() << "no conformance streams at " << VECTORS;
        r.board.card().add_file("ms0:/v.mp3", bytes);
      },
      [](Drive& r) {
        r.play_file("ms0:/v.mp3", VORNAX_MODE_REPEAT);
        r.run(seconds(2), "stream played");
      },
      idle_or_paced,
  };
}

inline std::string long_name(size_t characters, const char* ending) {
  std::string name(characters - std::strlen(ending), 'n');
  return name + ending;
}

class FaultMatrix : public ::testing::TestWithParam<Fault> {};

// Rows are named in test names by their name alone.
inline std::string row_name(const ::testing::TestParamInfo<Fault>& info) { return info.param.name; }

}  // namespace fault_matrix
