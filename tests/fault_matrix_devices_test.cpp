// Fault rows of the devices: a card pulled or failing, busy audio channels,
// threads that cannot be created, an odd frame buffer.
#include "fault_matrix.h"

namespace fault_matrix {
namespace {

// Each row arranges the card and console, drives requests and time, and then judges the end state;
// the two rows that set plays_afterwards to false are not expected to play a good file afterwards.
const Fault ROWS[] = {
    {"CardRemovedMidTrackAndPutBack",
     [](Drive& r) { r.board.card().add_file(TONE, test::fixture("tone_1s_440.mp3")); },
     [](Drive& r) {
       // Repeat mode keeps the track going, so the card is pulled while it is still being played.
       r.play_file(TONE, VORNAX_MODE_REPEAT);
       r.run(milliseconds(300), "playing");
       r.board.card().remove_card();
       r.run(milliseconds(300), "card out");
       // After 300 ms without the card the player must have given up and report itself idle.
       EXPECT_EQ(r.status(), VORNAX_STATUS_IDLE);
       r.play_file(TONE, VORNAX_MODE_ONCE);  // fails to open while the card is out
       r.run(milliseconds(100), "request without a card");
       r.board.card().insert_card();
       r.run(milliseconds(100), "card back");
     },
     expect_idle},
    {"CardRemovedDuringARepeatingFolder",
     [](Drive& r) {
       // Three short three-frame files make up the list.
       for (const char* n : {"a.mp3", "b.mp3", "c.mp3"}) {
         r.board.card().add_file(std::string(MUSIC) + n, test::fixture("short_3frames_48k.mp3"));
       }
     },
     [](Drive& r) {
       r.play_folder(MUSIC, VORNAX_MODE_REPEAT);
       r.run(milliseconds(150), "folder playing");
       // The card goes 150 ms into the list; despite repeat mode the player must end idle.
       r.board.card().remove_card();
       r.run(seconds(1), "card out");
       r.board.card().insert_card();
     },
     expect_idle},
    {"ReadErrorAtAnOffset",
     [](Drive& r) {
       r.board.card().add_file(TONE, test::fixture("tone_1s_440.mp3"));
       // Reads of the tone at byte 10000 and beyond fail, while the bytes before that offset still
       // read.
       r.board.card().fail_reads_from(TONE, 10000);
     },
     [](Drive& r) {
       r.play_file(TONE, VORNAX_MODE_REPEAT);
       r.run(seconds(2), "read failed");
       EXPECT_GT(r.blocks_played(), 0u) << "what came before the bad offset is heard";
       // -1 lifts the read failure, so a good file can be heard once the row is over.
       r.board.card().fail_reads_from(TONE, -1);
     },
     expect_idle},
    {"FileDeletedBetweenTheScanAndItsOpen",
     [](Drive& r) {
       for (const char* n : {"a.mp3", "b.mp3", "c.mp3"}) {
         r.board.card().add_file(std::string(MUSIC) + n, test::fixture("short_3frames_48k.mp3"));
       }
     },
     [](Drive& r) {
       r.play_folder(MUSIC, VORNAX_MODE_ONCE);
       // The scan is complete when the request returns, so all three names are already listed.
       EXPECT_EQ(g_player.track_count, 3);
       // b.mp3 disappears after the scan has listed it but before the player reaches it.
       EXPECT_TRUE(r.board.card().remove(std::string(MUSIC) + "b.mp3"));
       r.run(seconds(1), "list played");
     },
     [](Drive& r) -> std::string {
       // The failed open ends playback: c.mp3 is never tried.
       if (r.board.card().opens_of(std::string(MUSIC) + "c.mp3") != 0) return "c.mp3 was opened";
       // Indices count from zero, so 1 is b.mp3, the entry whose open failed.
       if (g_player.track_index != 1) return "track_index " + std::to_string(g_player.track_index);
       return expect_idle(r);
     }},
    {"ChannelSevenBusy",
     [](Drive& r) {
       // Another module holds channel 7, so the player must take a different channel.
       r.board.audio().hold_for_other_module(7);
       r.board.card().add_file(TONE, test::fixture("tone_1s_440.mp3"));
     },
     [](Drive& r) {
       r.play_file(TONE, VORNAX_MODE_ONCE);
       r.run(seconds(2), "played");
     },
     [](Drive& r) -> std::string {
       if (g_player.audio_channel != 0) return "channel " + std::to_string(g_player.audio_channel);
       // 45 blocks make up the whole one-second tone.
       if (r.board.audio().blocks(0).size() != 45) return "not the whole file on channel 0";
       return expect_idle(r);
     }},
    {"BothReservationsFail",
     [](Drive& r) {
       // With all eight channels held by another module, no reservation can succeed.
       for (int c = 0; c < 8; ++c) r.board.audio().hold_for_other_module(c);
       r.board.card().add_file(TONE, test::fixture("tone_1s_440.mp3"));
     },
     [](Drive& r) {
       // Nothing can be heard, but the thread must not run away from the
       // clock: a repeating file decodes no faster than it would play.
       r.play_file(TONE, VORNAX_MODE_REPEAT);
       r.run(seconds(2), "playing without a channel");
     },
     [](Drive& r) -> std::string {
       // A failed reservation must not leave channel_reserved set.
       if (g_player.channel_reserved != 0) return "a channel counts as reserved";
       return idle_or_paced(r);
     },
     false},
    {"PlayerThreadCreationFails",
     [](Drive& r) { r.board.kernel().fail_thread_creation(1); },
     [](Drive& r) {
       // A negative handle means the player thread does not exist.
       EXPECT_LT(g_player.player_thread, 0);
       r.board.card().add_file(TONE, test::fixture("tone_1s_440.mp3"));
       r.play_file(TONE, VORNAX_MODE_ONCE);
       // Pausing without a player thread must report an error.
       EXPECT_NE(r.call_any([] { return player_set_pause(1); }), 0);
       // Nine seconds reaches past the control thread's start at eight.
       r.run(seconds(9), "the control thread's start");
     },
     [](Drive& r) -> std::string {
       if (r.status() != VORNAX_STATUS_IDLE) return "status";
       if (r.blocks_played() != 0) return "something was heard";
       return {};
     },
     false},
    {"ControlThreadCreationFails",
     [](Drive& r) {
       // The second creation fails, and per the drive step this is the control thread.
       r.board.kernel().fail_thread_creation(2);
       r.board.card().add_file(std::string(MUSIC) + "a.mp3", test::fixture("tone_1s_440.mp3"));
     },
     [](Drive& r) {
       EXPECT_LT(g_player.control_thread, 0);
       r.run(seconds(9), "no automatic start");
     },
     [](Drive&) -> std::string {
       // Without the control thread, the music folder is never loaded.
       if (g_player.track_count != 0) return "the music folder was loaded";
       return {};
     }},
    {"SixteenBitFrameBuffer",
     [](Drive& r) {
       // Format 2 is the 16-bit buffer of the row's name; the module must not draw on it.
       r.board.display().set_pixel_format(2);
       r.board.card().add_file(std::string(MUSIC) + "a.mp3", test::fixture("tone_1s_440.mp3"));
     },
     [](Drive& r) {
       // 8100 ms lands just after the control thread's 8 s start.
       r.run(milliseconds(8100), "automatic start");
       r.board.controller().set_buttons(BUTTON_NOTE | BUTTON_SQUARE);
       r.run(milliseconds(200), "order toggled");
       r.board.controller().set_buttons(BUTTON_NOTE | BUTTON_TRIANGLE);
       r.run(milliseconds(200), "clock stepped");
       r.board.controller().set_buttons(0);
       r.run(seconds(2), "feedback over");
     },
     [](Drive& r) -> std::string {
       if (g_player.random_mode != 1) return "the order did not change";
       // The whole buffer is compared, text box included.
       if (r.pixels_changed() != 0) return "drew on a 16-bit buffer";
       return {};
     }},
    {"StopWhileTheAutomaticStartWaitsPaused",
     [](Drive& r) {
       r.board.card().add_file(std::string(MUSIC) + "a.mp3", test::fixture("tone_1s_440.mp3"));
     },
     [](Drive& r) {
       // The control thread's start wakes the player thread and pauses it
       // before it runs; a stop then resumes it. Found by fuzzing: the
       // woken thread used to take up the folder and play it.
       r.run(milliseconds(8100), "automatic start");
       // The start has loaded the single file; the stop that follows must keep it from being
       // heard.
       EXPECT_EQ(g_player.track_count, 1);
       r.call_any([] { return player_stop(); });
       r.run(seconds(1), "stopped");
       // Not one block may reach the channels after the stop.
       EXPECT_EQ(r.blocks_played(), 0u);
     },
     expect_idle},
};

// Runs every row through the FaultMatrix tests, each named by its row.
INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, ::testing::ValuesIn(ROWS), row_name);

}  // namespace
}  // namespace fault_matrix
