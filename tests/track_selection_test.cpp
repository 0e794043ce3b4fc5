// Choosing the next entry, in order and shuffled, and the generator.
#include "tracks/track_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <numeric>
#include <vector>

#include "core/player_state.h"

namespace {

constexpr int STOP = -100;  // select_next_track returned false

class TrackSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    g_player = PlayerState{};
    set_start_values();
  }

  // Sets up a list of count entries with no shuffle history: shuffle_count is 0 and the first
  // count history slots are -1, the same state reset_shuffle leaves.
  void list(int32_t count, int32_t start_index, int32_t repeat, int32_t random_mode) {
    g_player.track_count = count;
    g_player.track_index = start_index;
    g_player.repeat = repeat;
    g_player.random_mode = random_mode;
    g_player.shuffle_count = 0;
    std::fill_n(g_player.shuffle_history, count, -1);
  }

  // The next `n` selections, STOP for a selection that ended the list.
  static std::vector<int> selections(int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) {
      // Every successful selection must leave track_index inside the list.
      const bool chosen = select_next_track();
      if (chosen) {
        EXPECT_GE(g_player.track_index, 0);
        EXPECT_LT(g_player.track_index, g_player.track_count);
      }
      out.push_back(chosen ? g_player.track_index : STOP);
    }
    return out;
  }
};

TEST_F(TrackSelection, GeneratorValues) {
  struct Case {
    uint32_t seed;
    std::vector<int32_t> values;
    uint32_t state_after;
  };
  const Case cases[] = {
      {0, {1}, 0x12A9F},
      {1, {3878, 2146722432}, 0},  // state checked only where given
      {92384729, {1751067547}, 0},
  };
  // Each case reseeds before drawing, so its values depend on its seed alone.
  for (const Case& c : cases) {
    random_seed(c.seed);
    for (int32_t v : c.values) EXPECT_EQ(random_next(), v) << "seed " << c.seed;
    if (c.state_after != 0) {
      EXPECT_EQ(g_player.rng_state, c.state_after);
    }
  }
}

TEST_F(TrackSelection, SequentialOrder) {
  struct Case {
    int32_t count, start, repeat;
    std::vector<int> expected;
  };
  // Worked: from index 4 of 5, repeat wraps to 0 and no repeat stops. A start of -1 gives 0 first.
  // A start past the end gives 0 with repeat and stops without it.
  const Case cases[] = {
      {5, 0, 1, {1, 2, 3, 4, 0, 1}},
      {5, 0, 0, {1, 2, 3, 4, STOP, STOP}},
      {5, -1, 0, {0, 1}},
      {5, 4, 1, {0, 1}},
      {5, 4, 0, {STOP}},
      {1, 0, 0, {STOP}},
      {1, 0, 1, {0, 0, 0}},
      {1, -1, 0, {0, STOP}},
      // Start indices no caller should pass still give listed entries.
      {5, -7, 0, {0, 1}},
      {5, INT_MIN, 0, {0}},
      {5, 9, 1, {0}},
      {5, INT_MAX, 1, {0, 1}},
      {5, INT_MAX, 0, {STOP}},
  };
  for (const Case& c : cases) {
    list(c.count, c.start, c.repeat, 0);
    EXPECT_EQ(selections(static_cast<int>(c.expected.size())), c.expected)
        << c.count << " entries from " << c.start << " repeat " << c.repeat;
  }
}

TEST_F(TrackSelection, SequentialStopRestsAtTheEndOfTheList) {
  list(5, INT_MAX, 0, 0);
  EXPECT_FALSE(select_next_track());
  // The stop leaves track_index at track_count, 5, one past the last entry.
  EXPECT_EQ(g_player.track_index, 5);
}

TEST_F(TrackSelection, ShuffleFromSeedOne) {
  for (int32_t repeat : {0, 1}) {
    list(5, 0, repeat, 1);
    random_seed(1);
    // Seed 1 over five entries gives this order whether repeat is on or off.
    EXPECT_EQ(selections(5), (std::vector<int>{3, 2, 0, 4, 1}));
    // The cycle took eleven draws in all.
    const uint32_t state = g_player.rng_state;
    random_seed(1);
    for (int i = 0; i < 11; ++i) random_next();
    EXPECT_EQ(state, g_player.rng_state);

    // All five entries have been played, so the outcome of the sixth call depends only on repeat.
    const bool sixth = select_next_track();
    EXPECT_EQ(sixth, repeat == 1);
    EXPECT_EQ(g_player.shuffle_count, repeat == 1 ? 1 : 5);  // a new cycle, or nothing changed
  }
}

TEST_F(TrackSelection, ShuffleOfOneEntry) {
  list(1, 0, 0, 1);
  EXPECT_EQ(selections(2), (std::vector<int>{0, STOP}));
  list(1, 0, 1, 1);
  // With one entry and repeat, every new cycle can only draw entry 0.
  EXPECT_EQ(selections(4), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(TrackSelection, EveryShuffleCyclePlaysEachEntryOnce) {
  for (int32_t count : {2, 3, 7, MAX_TRACKS}) {
    list(count, 0, 1, 1);
    random_seed(12345);
    // Two cycles in a row must each cover every index once, so a repeat cycle starts from an empty
    // history.
    for (int cycle = 0; cycle < 2; ++cycle) {
      std::vector<int> played = selections(count);
      std::sort(played.begin(), played.end());
      std::vector<int> all(static_cast<size_t>(count));
      std::iota(all.begin(), all.end(), 0);
      EXPECT_EQ(played, all) << count << " entries, cycle " << cycle;
    }
  }
}

TEST_F(TrackSelection, ResetShuffleClearsOnlyTheListsHistory) {
  list(3, 2, 0, 1);
  // Slots beyond the list hold 7, so the check can show which slots reset_shuffle touches.
  std::fill_n(g_player.shuffle_history, MAX_TRACKS, 7);
  g_player.shuffle_count = 3;
  reset_shuffle();
  EXPECT_EQ(g_player.track_index, 0);
  EXPECT_EQ(g_player.shuffle_count, 0);
  // Only the first track_count history slots, here 3, go back to -1; slot 3 keeps its 7.
  EXPECT_EQ(std::vector<int32_t>(g_player.shuffle_history, g_player.shuffle_history + 4),
            (std::vector<int32_t>{-1, -1, -1, 7}));
}

TEST_F(TrackSelection, NoListSelectsNothing) {
  for (int32_t count : {0, -1, MAX_TRACKS + 1}) {
    for (int32_t random_mode : {0, 1}) {
      // list(0, ...) fills no history slots, and the out-of-range count is set only afterwards.
      list(0, 0, 1, random_mode);
      g_player.track_count = count;
      // A count of 0, a negative count or a count above MAX_TRACKS selects nothing in either mode.
      EXPECT_FALSE(select_next_track()) << count;
    }
  }
}

}  // namespace
