// The records the module shares with the console and with other modules
// keep the console's layout on every build: on a 64-bit host and on the
// console's kind of CPU, a 32-bit little-endian MIPS, where this suite also
// runs (cross-built, under qemu).
#include <gtest/gtest.h>

#include <cstddef>

#include "core/player_state.h"
#include "platform/records.h"
#include "test_support.h"
#include "vornax.h"

// Records the console fills: addresses in them are 32-bit words everywhere.
static_assert(sizeof(ConsoleAddress) == 4, "a console address is 32 bits");
static_assert(sizeof(DirEntry) == 352, "directory entry");
static_assert(offsetof(DirEntry, status) == 0 && offsetof(IoStatus, attributes) == 4,
              "the attribute word is the status part's second word");
static_assert(offsetof(DirEntry, name) == 88, "the name follows the 88-byte status part");
static_assert(offsetof(DirEntry, private_data) == 344, "private pointer, then a spare word");
static_assert(sizeof(ThreadStatus) == 104, "thread status record");
static_assert(offsetof(ThreadStatus, name) == 4, "the name follows the size word");
static_assert(sizeof(CtrlSample) == 16 && offsetof(CtrlSample, buttons) == 4, "controller sample");

// The track-name table handed out by player_get_resume_info is an external
// format: 200 slots of 79 bytes, back to back.
static_assert(sizeof(PlayerState::track_names[0]) == 79, "track-name slot");
static_assert(sizeof(PlayerState::track_names) == 200 * 79, "track-name table");
static_assert(sizeof(PlayerState::track_path) == 256 && sizeof(PlayerState::folder_path) == 256,
              "paths of 255 characters and the NUL");

// The cells player_get_resume_info writes addresses into: 32 bits on the
// console, wide enough for a host pointer elsewhere.
static_assert(sizeof(void*) != 4 || sizeof(vornax_address) == 4, "a 32-bit build has 32-bit cells");
static_assert(sizeof(vornax_address) >= sizeof(void*), "a cell holds an address");

#if defined(__mips__)
static_assert(sizeof(void*) == 4 && sizeof(long) == 4, "the MIPS build is 32-bit");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the MIPS build is little-endian");
#endif

namespace {

using Layout = test::LoadedBoard;

// The addresses handed out survive the trip through the caller's cells and
// name the module's own fields, whatever the build's word size.
TEST_F(Layout, ResumeAddressesFitTheirCells) {
  board.card().add_file("ms0:/PSP/MUSIC/a.mp3", test::fixture("tone_1s_440.mp3"));
  board.run_in_thread(sim::ThreadMode::KERNEL, [] {
    player_play_folder("ms0:/PSP/MUSIC/", nullptr, 0, -1, VORNAX_MODE_ONCE, 0);
  });
  board.run_for(sim::milliseconds(100));
  vornax_address folder = 0, names = 0;
  int32_t count = 0, index = 0, mode = 0, position = 0;
  int32_t code = 0;
  board.run_in_thread(sim::ThreadMode::KERNEL, [&] {
    code = player_get_resume_info(nullptr, &folder, &names, &count, &index, &mode, &position);
  });
  ASSERT_EQ(code, VORNAX_RESUME_FOLDER);
  EXPECT_EQ(reinterpret_cast<const char*>(folder), g_player.folder_path);
  const auto* slots = reinterpret_cast<const char(*)[79]>(names);
  EXPECT_STREQ(slots[0], "a.mp3");
  EXPECT_EQ(count, 1);
}

}  // namespace
