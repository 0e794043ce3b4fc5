// The control library against callers that may not pass what they pass:
// user callers and kernel memory, overlong paths, the module's own paths.
#include "control_library.h"

namespace control_library {
namespace {

// ---- Callers that may not pass what they pass -------------------------------

// Runs `call` on a user-mode thread and checks that it was refused and left
// every byte of the player's state as it was.
void expect_refused_unchanged(sim::Board& board, ThreadMode mode, const char* what,
                              const std::function<int32_t()>& call) {
  std::vector<unsigned char> before(sizeof g_player), after(sizeof g_player);
  const int32_t result = sim::call_as(board, mode, [&] {
    // Taken in the caller's thread: a refused call makes no console call,
    // so no other thread runs in between.
    std::memcpy(before.data(), &g_player, sizeof g_player);
    const int32_t r = call();
    std::memcpy(after.data(), &g_player, sizeof g_player);
    return r;
  });
  EXPECT_EQ(result, REFUSED) << what;
  EXPECT_TRUE(before == after) << what;
}

TEST_F(ControlLibrary, UserCallerMayPassOnlyUserMemory) {
  add_track("ms0:/tone.mp3");
  play_file("ms0:/tone.mp3", VORNAX_MODE_ONCE);  // playing: the resume cells would be written
  board.run_for(sim::milliseconds(100));

  static const char HOST_PATH[] = "ms0:/tone.mp3";
  const std::string heap_path = "ms0:/tone.mp3";
  char* unterminated = static_cast<char*>(board.user_memory().alloc(300));
  std::memset(unterminated, 'a', 300);
  sim::ResumeCells good = sim::ResumeCells::in_user_memory(board);
  char* misaligned_base = static_cast<char*>(board.user_memory().alloc(16));
  auto* misaligned = reinterpret_cast<int32_t*>(misaligned_base + 1);

  struct Case {
    const char* what;
    std::function<int32_t()> call;
  };
  const Case cases[] = {
      {"path in the caller's kernel-side memory",
       [] { return VORNAX_CALL(player_play_file, HOST_PATH, 1, 0); }},
      {"path on the heap", [&] { return VORNAX_CALL(player_play_file, heap_path.c_str(), 1, 0); }},
      {"path on the caller's stack",
       [] {
         char local[] = "ms0:/tone.mp3";
         return VORNAX_CALL(player_play_file, local, 1, 0);
       }},
      {"the module's track list as a path",
       [] { return VORNAX_CALL(player_play_file, g_player.track_names[0], 1, 0); }},
      {"unterminated path", [&] { return VORNAX_CALL(player_play_file, unterminated, 1, 0); }},
      {"null path", [] { return VORNAX_CALL(player_play_file, nullptr, 1, 0); }},
      {"folder outside user memory",
       [] { return VORNAX_CALL(player_play_folder, HOST_PATH, nullptr, 0, -1, 1, 0); }},
      {"the module's state as an out cell",
       [&] {
         return VORNAX_CALL(player_get_resume_info, good.path_out, good.folder_out, good.names_out,
                            good.count_out, good.index_out, good.mode_out, &g_player.running);
       }},
      {"an out cell on the caller's stack",
       [&] {
         vornax_address local = 0;
         return VORNAX_CALL(player_get_resume_info, &local, good.folder_out, good.names_out,
                            good.count_out, good.index_out, good.mode_out, good.position_out);
       }},
      {"a misaligned out cell",
       [&] {
         return VORNAX_CALL(player_get_resume_info, good.path_out, good.folder_out, good.names_out,
                            good.count_out, good.index_out, misaligned, good.position_out);
       }},
  };
  for (const Case& c : cases) expect_refused_unchanged(board, ThreadMode::USER, c.what, c.call);
  EXPECT_FALSE(good.written(good.path_out));
  EXPECT_EQ(status(), VORNAX_STATUS_PLAYING);
}

// The console's services check pointers against the caller's mode: while
// it is a user caller's, they refuse kernel memory, the module's own record
// included. Run straight in a user caller's mode, the library's work on
// that record fails (the scan finds nothing, the open is refused); the
// exported functions run their body in kernel mode and put the caller's
// mode back on return.
TEST_F(ControlLibrary, AUserCallersRequestReachesTheServicesInKernelMode) {
  add_track("ms0:/M/a.mp3");
  add_track("ms0:/M/b.mp3");
  std::snprintf(g_player.folder_path, sizeof g_player.folder_path, "ms0:/M/");
  std::snprintf(g_player.track_path, sizeof g_player.track_path, "ms0:/M/a.mp3");
  // The body without the switch: the caller's mode reaches the services.
  EXPECT_EQ(as_user([] {
              scan_folder();
              return g_player.track_count;
            }),
            0);
  EXPECT_EQ(as_user([] { return sceIoOpen(g_player.track_path, IO_READ_ONLY, IO_PERMISSIONS); }),
            sim::ERROR_ILLEGAL_ADDRESS);

  // Through the library.
  EXPECT_NE(play_folder("ms0:/M/", -1, VORNAX_MODE_ONCE), REFUSED);
  EXPECT_EQ(g_player.track_count, 2);
  board.run_for(sim::milliseconds(100));
  EXPECT_EQ(status(), VORNAX_STATUS_PLAYING);
  EXPECT_EQ(as_user([] { return VORNAX_CALL(player_release); }), 0);
  EXPECT_EQ(board.card().open_file_count(), 0);
  EXPECT_EQ(as_user([] { return VORNAX_CALL(player_reopen); }), 0);
  EXPECT_GE(g_player.file_handle, 0);
  EXPECT_EQ(board.card().open_file_count(), 1);
  EXPECT_EQ(board.card().opens_of("ms0:/M/a.mp3"), 2);

  // The caller's mode is back once a function returns.
  EXPECT_EQ(as_user([] {
              VORNAX_CALL(player_get_status);
              return sceIoDopen(g_player.folder_path);
            }),
            sim::ERROR_ILLEGAL_ADDRESS);
  EXPECT_EQ(as_kernel([] {
              const int32_t folder = sceIoDopen(g_player.folder_path);
              sceIoDclose(folder);
              return folder >= 0 ? 0 : folder;
            }),
            0);
}

TEST_F(ControlLibrary, PathsLongerThan255BytesAreRefusedForEveryCaller) {
  add_track("ms0:/tone.mp3");
  for (ThreadMode mode : {ThreadMode::USER, ThreadMode::KERNEL}) {
    for (size_t length : {256u, 300u}) {
      char* path = board.user_memory().string("ms0:/" + std::string(length - 5, 'p'));
      expect_refused_unchanged(board, mode, "long file path",
                               [&] { return VORNAX_CALL(player_play_file, path, 1, 0); });
      expect_refused_unchanged(board, mode, "long folder path", [&] {
        return VORNAX_CALL(player_play_folder, path, nullptr, 0, -1, 1, 0);
      });
    }
  }
  // 255 bytes fit, from either kind of caller.
  const std::string longest = "ms0:/" + std::string(250, 'p');
  char* user_path = board.user_memory().string(longest);
  EXPECT_NE(as_user([&] { return VORNAX_CALL(player_play_file, user_path, 1, 0); }), REFUSED);
  EXPECT_EQ(g_player.track_path, longest);
  // A kernel-mode caller is trusted with memory outside user memory.
  EXPECT_NE(as_kernel([&] { return VORNAX_CALL(player_play_file, "ms0:/tone.mp3", 1, 0); }),
            REFUSED);
  EXPECT_STREQ(g_player.track_path, "ms0:/tone.mp3");
}

TEST_F(ControlLibrary, UserCallerMayPassBackTheModulesOwnPaths) {
  add_track("ms0:/M/a.mp3");
  play_folder("ms0:/M/", -1, VORNAX_MODE_ONCE);
  board.run_for(sim::milliseconds(50));
  // names is never read, so anything may be passed there.
  EXPECT_NE(as_user([] {
              return VORNAX_CALL(player_play_folder, g_player.folder_path, &g_player.running, -9,
                                 -1, 1, 0);
            }),
            REFUSED);
  EXPECT_STREQ(g_player.folder_path, "ms0:/M/");
  board.run_for(sim::milliseconds(50));
  EXPECT_STREQ(g_player.track_path, "ms0:/M/a.mp3");
  EXPECT_NE(as_user([] { return VORNAX_CALL(player_play_file, g_player.track_path, 1, 0); }),
            REFUSED);
  EXPECT_STREQ(g_player.track_path, "ms0:/M/a.mp3");
}

}  // namespace
}  // namespace control_library
