// The folder scan, track paths and the case-folding compare.
#include "tracks/track_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/player_state.h"
#include "sim/board.h"

namespace {

class TrackList : public ::testing::Test {
 protected:
  void SetUp() override {
    // g_player is global, so each test begins from a fresh state plus whatever set_start_values
    // puts in it.
    g_player = PlayerState{};
    set_start_values();
  }

  // Entries in directory order; a trailing "/" makes a folder.
  void make_folder(const std::string& folder, const std::vector<std::string>& entries) {
    // The folder itself is added first. An entry such as "Sub/" becomes the subfolder folder +
    // "Sub".
    board.card().add_folder(folder);
    for (const std::string& e : entries) {
      if (!e.empty() && e.back() == '/') {
        board.card().add_folder(folder + e.substr(0, e.size() - 1));
      } else {
        board.card().add_file(folder + e, {});
      }
    }
  }

  void scan(const std::string& folder) {
    // snprintf cuts a folder name that is too long for folder_path and always leaves it
    // terminated.
    std::snprintf(g_player.folder_path, sizeof g_player.folder_path, "%s", folder.c_str());
    scan_folder();
  }

  static std::vector<std::string> listed() {
    std::vector<std::string> names;
    // Only the first track_count slots make up the list; slots past it can still hold names from
    // an older scan.
    for (int i = 0; i < g_player.track_count; ++i) names.emplace_back(g_player.track_names[i]);
    return names;
  }

  sim::Board board;
};

TEST_F(TrackList, ScanKeepsMp3FilesInDirectoryOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> entries;
    std::vector<std::string> expected;
  };
  // A match needs a final ".mp3" in any case. ".mp3" alone qualifies; "mp3" and "a.mp" do not;
  // "d.mp3.bak" does not end with it; and folders named like tracks are left out.
  const Case cases[] = {
      {"mixed folder", {"b.mp3", "Sub/", "a.MP3", "c.txt", "mp3", "d.mp3.bak"}, {"b.mp3", "a.MP3"}},
      {"any case, bare extension, folders named .mp3",
       {".mp3", "x.Mp3", "dir.mp3/", "a.mp", "y.mP3"},
       {".mp3", "x.Mp3", "y.mP3"}},
      {"nothing matches", {"notes.txt", "Sub/"}, {}},
      {"empty folder", {}, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own folder, because the card keeps every folder added earlier in the
    // board's life.
    const std::string folder = "ms0:/F" + std::to_string(n++) + "/";
    make_folder(folder, c.entries);
    g_player.track_count = 0;
    scan(folder);
    EXPECT_EQ(listed(), c.expected) << c.what;
  }
  // Every scan closed the folder it opened.
  EXPECT_EQ(board.card().open_folder_count(), 0);
}

TEST_F(TrackList, FolderThatCannotBeOpenedGivesNoList) {
  g_player.track_count = 5;  // an older list is dropped
  scan("ms0:/MISSING/");
  EXPECT_EQ(g_player.track_count, 0);
}

TEST_F(TrackList, FailedReadEndsTheScanKeepingNamesSoFar) {
  make_folder("ms0:/M/", {"a.mp3", "b.mp3", "c.mp3"});
  // The first four reads succeed and the fifth fails, so c.mp3 is never seen.
  board.card().fail_dir_reads_after("ms0:/M", 4);  // ".", "..", a.mp3, b.mp3
  scan("ms0:/M/");
  EXPECT_EQ(listed(), (std::vector<std::string>{"a.mp3", "b.mp3"}));
  EXPECT_EQ(board.card().open_folder_count(), 0);
}

TEST_F(TrackList, ListHoldsTwoHundredNamesOfAtMost78Characters) {
  std::vector<std::string> entries;
  for (int i = 0; i < 250; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "t%d.mp3", 1000 + i);
    entries.push_back(name);
  }
  make_folder("ms0:/MANY/", entries);
  scan("ms0:/MANY/");
  // Of 250 files only MAX_TRACKS are kept: the first ones in directory order, t1000 to t1199.
  ASSERT_EQ(g_player.track_count, MAX_TRACKS);
  EXPECT_STREQ(g_player.track_names[0], "t1000.mp3");
  EXPECT_STREQ(g_player.track_names[MAX_TRACKS - 1], "t1199.mp3");

  const std::string longest = std::string(74, 'n') + ".mp3";  // 78 characters
  // A 79-character name is skipped rather than cut, and the scan goes on to short.mp3.
  make_folder("ms0:/LONG/", {longest, "n" + longest, "short.mp3"});
  scan("ms0:/LONG/");
  EXPECT_EQ(listed(), (std::vector<std::string>{longest, "short.mp3"}));
}

TEST_F(TrackList, NameThatWouldMakeTooLongAPathIsSkipped) {
  // A 240-character folder leaves room for a 15-character name.
  std::string folder = "ms0:/";
  while (folder.size() < 240)
    folder += std::string(std::min<size_t>(50, 239 - folder.size()), 'd') + "/";
  ASSERT_EQ(folder.size(), 240u);
  const std::string fits = std::string(11, 'f') + ".mp3";  // 240 + 15 = 255
  // The 16-character name would make a 256-character path, so it is left out.
  make_folder(folder, {fits, "g" + fits});
  scan(folder);
  EXPECT_EQ(listed(), (std::vector<std::string>{fits}));
}

TEST_F(TrackList, CountStaysZeroUntilTheScanHasEnded) {
  make_folder("ms0:/M/", {"a.mp3", "b.mp3", "c.mp3"});
  g_player.track_count = 3;  // a list is playing when the rescan begins
  std::vector<int32_t> seen;
  // The listener reads the count at each directory read, while the scan is still running.
  board.trace().set_listener([&](const sim::TraceRecord& r) {
    if (r.name == "sceIoDread") seen.push_back(g_player.track_count);
  });
  scan("ms0:/M/");
  board.trace().set_listener(nullptr);
  EXPECT_EQ(seen, std::vector<int32_t>(6, 0));  // 2 dot entries, 3 files, the end
  // The new count is published only once the scan has ended.
  EXPECT_EQ(g_player.track_count, 3);
}

TEST_F(TrackList, ShorterRescanLeavesOlderSlotsBehindTheCount) {
  std::vector<std::string> ten;
  for (int i = 0; i < 10; ++i) ten.push_back("old" + std::to_string(i) + ".mp3");
  make_folder("ms0:/TEN/", ten);
  make_folder("ms0:/THREE/", {"x.mp3", "y.mp3", "z.mp3"});
  scan("ms0:/TEN/");
  scan("ms0:/THREE/");
  EXPECT_EQ(g_player.track_count, 3);
  EXPECT_STREQ(g_player.track_names[2], "z.mp3");
  // A shorter scan overwrites only the slots it fills, so slots 3 to 9 keep the ten-file folder's
  // names.
  EXPECT_STREQ(g_player.track_names[3], "old3.mp3");
  EXPECT_STREQ(g_player.track_names[9], "old9.mp3");
}

TEST_F(TrackList, TrackPathIsFolderFollowedByTheName) {
  std::snprintf(g_player.track_names[1], TRACK_NAME_SIZE, "a.mp3");
  struct Case {
    const char* folder;
    int32_t index;
    const char* expected;
  };
  const Case cases[] = {
      {"ms0:/MUSIC/", 1, "ms0:/MUSIC/a.mp3"},
      {"ms0:/MUSIC", 1, "ms0:/MUSICa.mp3"},  // no separator is added
      {"ms0:/MUSIC/", -1, ""},               // never a slot outside the list
      {"ms0:/MUSIC/", MAX_TRACKS, ""},
  };
  for (const Case& c : cases) {
    std::snprintf(g_player.folder_path, sizeof g_player.folder_path, "%s", c.folder);
    // The path is preset so the check shows every call overwrites it, with an empty string for an
    // index outside 0 to MAX_TRACKS - 1.
    std::snprintf(g_player.track_path, sizeof g_player.track_path, "ms0:/previous.mp3");
    g_player.track_index = c.index;
    compose_track_path();
    EXPECT_STREQ(g_player.track_path, c.expected) << c.folder << " " << c.index;
  }
}

TEST(AsciiCasecmp, FoldsOnlyAsciiLetters) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Results are byte differences after folding A-Z to lower case, with bytes read as unsigned. "a"
  // vs "B" is 97 - 98 = -1, "[" vs "a" is 91 - 97 = -6, "abc" vs "ab" is 'c' - 0 = 99, and 0xE9 vs
  // "a" is 233 - 97 = 136. 0xC9 vs 0xE9 and "@" vs "`" stay -32, as none of them is folded.
  const Case cases[] = {
      {".MP3", ".mp3", 0}, {"a", "B", -1},     {"abc", "ab", 99}, {"ab", "abc", -99},
      {"[", "a", -6},      {"\xE9", "a", 136}, {"", "", 0},       {"\xC9", "\xE9", -32},
      {"@", "`", -32},     {"Z", "z", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ascii_casecmp(c.a, c.b), c.expected) << c.a << " " << c.b;
}

}  // namespace
