// Fault rows of the kernel: sleeps, wake-ups, delays and suspends that
// fail, and callers woken while the player is inside a console call.
#include "fault_matrix.h"

namespace fault_matrix {
namespace {

// Each row's drive step runs before the shared checks, which are made after every step.
const Fault ROWS[] = {
    {"NoKernelSleepOrWakeup",
     [](Drive& r) {
       // As on a console emulator that lacks the kernel's sleep and wake-up:
       // both fail at once. The player thread must still block (or the
       // loader and the game never get the CPU back) and serve requests.
       r.board.kernel().fail_service(sim::FailingService::SLEEP, sim::Kernel::FAIL_ALWAYS);
       // Sleep and wake-up both fail on every call for the whole row.
       r.board.kernel().fail_service(sim::FailingService::WAKEUP, sim::Kernel::FAIL_ALWAYS);
       r.board.card().add_file(std::string(MUSIC) + "a.mp3", test::fixture("tone_1s_440.mp3"));
       r.board.card().add_file(TONE, test::fixture("tone_1s_440.mp3"));
     },
     [](Drive& r) {
       r.run(milliseconds(8100), "automatic start");
       EXPECT_EQ(g_player.track_count, 1);
       // The folder start waits paused, so nothing can have been heard yet.
       EXPECT_EQ(r.blocks_played(), 0u) << "the folder waits paused";
       r.call([] { return player_stop(); });
       r.run(milliseconds(500), "stopped");
       // Even with no working sleep, the stop must hold for half a second.
       EXPECT_EQ(r.blocks_played(), 0u) << "a stop holds";
       r.play_file(TONE, VORNAX_MODE_ONCE);
       r.run(seconds(2), "played");
       // A later request still plays all 45 blocks of the tone.
       EXPECT_EQ(r.blocks_played(), 45u) << "the whole file";
     },
     expect_idle},
    {"AWakeupFails",
     [](Drive& r) { r.board.card().add_file(TONE, test::fixture("tone_1s_440.mp3")); },
     [](Drive& r) {
       // Only the next wake-up fails, and the services after it work.
       r.board.kernel().fail_service(sim::FailingService::WAKEUP, 1);
       r.play_file(TONE, VORNAX_MODE_ONCE);
       r.run(milliseconds(500), "the wake-up failed");
       r.play_file(TONE, VORNAX_MODE_ONCE);
       r.run(seconds(2), "played");
       // Over both requests the file was opened only once.
       EXPECT_EQ(r.board.card().opens_of(TONE), 1);
     },
     expect_idle},
    {"TwoDelaysFail",
     [](Drive& r) {
       // The start's 10 ms and the control thread's 8 s: each failed delay
       // becomes one block's wait, so the folder is loaded early.
       r.board.kernel().fail_service(sim::FailingService::DELAY, 2);
       r.board.card().add_file(std::string(MUSIC) + "a.mp3", test::fixture("tone_1s_440.mp3"));
     },
     [](Drive& r) {
       r.run(milliseconds(200), "automatic start");
       EXPECT_EQ(g_player.track_count, 1);
       r.call([] { return player_set_pause(0); });
       r.run(seconds(2), "playing");
     },
     [](Drive& r) -> std::string {
       // Fewer than 40 of the tone's 45 blocks means the folder did not play.
       if (r.blocks_played() < 40) return "the folder did not play";
       return {};
     }},
    {"SuspendsFail",
     [](Drive& r) { r.board.card().add_file(TONE, test::fixture("tone_1s_440.mp3")); },
     [](Drive& r) {
       r.play_file(TONE, VORNAX_MODE_ONCE);
       r.run(milliseconds(200), "playing");
       // The next two suspends fail, one for the pause and one for the release.
       r.board.kernel().fail_service(sim::FailingService::SUSPEND, 2);
       EXPECT_LT(r.call([] { return player_set_pause(1); }), 0);
       EXPECT_LT(r.call([] { return player_release(); }), 0);
       // The failed release must leave the open file with the player.
       EXPECT_EQ(r.board.card().open_file_count(), 1) << "a player not suspended keeps its file";
       r.run(seconds(2), "played on");
       // The file goes on to play all 45 blocks.
       EXPECT_EQ(r.blocks_played(), 45u) << "the whole file";
     },
     expect_idle},
    // Callers woken while the player is inside a console call (an
    // interrupt readies them; the card keeps the player waiting).
    {"ReleaseAndReopenDuringTheEndOfTrackClose",
     [](Drive& r) {
       r.board.card().add_file(std::string(MUSIC) + "a.mp3", test::fixture("short_3frames_48k.mp3"));
       r.board.card().add_file(std::string(MUSIC) + "b.mp3", test::fixture("tone_1s_440.mp3"));
     },
     [](Drive& r) {
       // The caller woken inside the player's sceIoClose releases the player and reopens it.
       r.injection.inject(1, test::PlayerCallInjection::named("sceIoClose"), [] {
         player_release();
         player_reopen();
       }, 7);
       r.play_folder(MUSIC, VORNAX_MODE_ONCE);
       r.run(seconds(2), "list played");
       EXPECT_TRUE(r.injection.injected());
       // No invariant may be broken at the moment of the injection.
       EXPECT_EQ(r.injection.first_broken(), "");
     },
     [](Drive& r) -> std::string {
       // Every sceIoClose in the trace must have returned 0.
       for (const sim::TraceRecord* c : r.board.trace().calls("sceIoClose")) {
         if (c->result != 0) return "a descriptor closed twice";
       }
       return expect_idle(r);
     }},
    {"PlayRequestDuringTheOpenOfAListEntry",
     [](Drive& r) {
       r.board.card().add_file(std::string(MUSIC) + "a.mp3", test::fixture("tone_1s_440.mp3"));
       r.board.card().add_file(TONE, test::fixture("short_3frames_48k.mp3"));
     },
     [](Drive& r) {
       // The play request arrives while the player is opening a list entry.
       r.injection.inject(1, test::PlayerCallInjection::named("sceIoOpen"),
                          [] { player_play_file(TONE, VORNAX_MODE_ONCE, 0); });
       r.play_folder(MUSIC, VORNAX_MODE_REPEAT);
       r.run(milliseconds(500), "request made during the open");
       EXPECT_TRUE(r.injection.injected());
     },
     [](Drive& r) -> std::string {
       // The request must still open TONE exactly once.
       if (r.board.card().opens_of(TONE) != 1) return "the request was lost";
       return expect_idle(r);
     }},
    {"StopDuringARead",
     [](Drive& r) { r.board.card().add_file(TONE, test::fixture("tone_1s_440.mp3")); },
     [](Drive& r) {
       // A user-mode caller stops the player while it is inside a read.
       r.injection.inject(2, test::PlayerCallInjection::named("sceIoRead"), [] { player_stop(); }, 8,
                          sim::ThreadMode::USER);
       r.play_file(TONE, VORNAX_MODE_REPEAT);
       r.run(seconds(1), "stopped during a read");
       EXPECT_TRUE(r.injection.injected());
     },
     expect_idle},
    {"ReleaseDuringTheSizeQueryOfAnOpen",
     [](Drive& r) { r.board.card().add_file(TONE, test::fixture("tone_1s_440.mp3")); },
     [](Drive& r) {
       // A release arrives while the open queries the file's size.
       r.injection.inject(1, test::PlayerCallInjection::named("sceIoLseek"), [] { player_release(); });
       r.play_file(TONE, VORNAX_MODE_ONCE);
       r.run(milliseconds(200), "released during the open");
       EXPECT_TRUE(r.injection.injected());
       // The release must close the file that was just opened.
       EXPECT_EQ(r.board.card().open_file_count(), 0);
       // After reopening, the player must still end idle.
       r.call_any([] { return player_reopen(); });
       r.run(seconds(2), "reopened");
     },
     expect_idle},
    {"CardPulledWhileThePlayerWaitsOnARead",
     [](Drive& r) { r.board.card().add_file(TONE, test::fixture("tone_1s_440.mp3")); },
     [](Drive& r) {
       // The card goes while the player is waiting on a read.
       r.injection.inject(2, test::PlayerCallInjection::named("sceIoRead"), [&r] {
         r.board.card().remove_card();
       }, 32, sim::ThreadMode::USER);
       r.play_file(TONE, VORNAX_MODE_REPEAT);
       r.run(seconds(2), "card pulled mid-read");
       // The card goes back in so a good file can be heard afterwards.
       r.board.card().insert_card();
     },
     expect_idle},
};

// Runs these rows through the FaultMatrix tests, each named by its row.
INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, ::testing::ValuesIn(ROWS), row_name);

}  // namespace
}  // namespace fault_matrix
