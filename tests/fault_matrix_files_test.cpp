// Fault rows of what the card holds: crowded folders, overlong paths and
// names, damaged, truncated and shrinking files, extreme start offsets,
// and the conformance suite's illegal and odd streams.
#include "fault_matrix.h"

namespace fault_matrix {
namespace {

const Fault ROWS[] = {
    {"TwoHundredFiftyMatchingFiles",
     [](Drive& r) {
       // 250 files, t000 to t249; the longest path, "ms0:/PSP/MUSIC/t000.mp3", is 23 characters
       // and fits the 32-byte buffer.
       for (int i = 0; i < 250; ++i) {
         char name[32];
         std::snprintf(name, sizeof name, "%st%03d.mp3", MUSIC, i);
         r.board.card().add_file(name, test::fixture("short_3frames_48k.mp3"));
       }
     },
     [](Drive& r) {
       // The scan reads 252 entries at about 2 ms each.
       r.run(milliseconds(8600), "automatic start");
       // The list stops at MAX_TRACKS, and the entries beyond it are dropped.
       EXPECT_EQ(g_player.track_count, MAX_TRACKS);
       EXPECT_STREQ(g_player.track_names[MAX_TRACKS - 1], "t199.mp3");
       // The folder start waits paused, so playback only begins once it is unpaused.
       r.call_any([] { return player_set_pause(0); });
       r.run(milliseconds(500), "playing the list");
     },
     [](Drive& r) -> std::string {
       if (r.status() != VORNAX_STATUS_PLAYING) return "status " + std::to_string(r.status());
       return {};
     }},
    {"ThreeHundredCharacterPath",
     [](Drive& r) { r.board.card().add_file(TONE, test::fixture("tone_1s_440.mp3")); },
     [](Drive& r) {
       r.play_file(TONE, VORNAX_MODE_REPEAT);
       r.run(milliseconds(200), "playing");
       // 5 + 295 = 300 characters for the file; the folder is 5 + 294 + 1 = 300 characters as
       // well.
       const std::string file = "ms0:/" + long_name(295, ".mp3");
       const std::string folder = "ms0:/" + std::string(294, 'f') + "/";
       EXPECT_EQ(r.call([&] { return player_play_file(file.c_str(), 1, 0); }), VORNAX_ERROR_REFUSED);
       EXPECT_EQ(r.call([&] { return player_play_folder(folder.c_str(), nullptr, 0, -1, 1, 0); }),
                 VORNAX_ERROR_REFUSED);
       r.run(milliseconds(200), "refused");
       // The refusals leave the track already playing untouched.
       EXPECT_STREQ(g_player.track_path, TONE);
       // 255 characters fit; no such file, so the open fails.
       const std::string longest = "ms0:/" + long_name(250, ".mp3");
       // 5 + 250 = 255 characters, the longest a path may be.
       r.play_file(longest.c_str(), VORNAX_MODE_ONCE);
       r.run(milliseconds(200), "longest path");
       EXPECT_EQ(std::string(g_player.track_path), longest);
     },
     expect_idle},
    {"HundredCharacterNames",
     [](Drive& r) {
       // A name the slots cannot hold, one that fits a slot but not behind
       // this folder, and two that fit.
       const std::string folder = "ms0:/" + std::string(190, 'd') + "/";
       // The folder prefix is 5 + 190 + 1 = 196 characters, so a 78-character name behind it makes
       // 274.
       r.board.card().add_file(folder + long_name(100, ".mp3"), test::fixture("tone_1s_440.mp3"));
       r.board.card().add_file(folder + long_name(78, ".mp3"), test::fixture("tone_1s_440.mp3"));
       r.board.card().add_file(folder + "a.mp3", test::fixture("short_3frames_48k.mp3"));
       r.board.card().add_file(folder + long_name(80, ".MP3"), test::fixture("tone_1s_440.mp3"));
       r.board.card().add_file("ms0:/x/" + long_name(78, ".mp3"), test::fixture("short_3frames_48k.mp3"));
     },
     [](Drive& r) {
       const std::string folder = "ms0:/" + std::string(190, 'd') + "/";
       r.play_folder(folder.c_str(), VORNAX_MODE_ONCE);
       // Of the four files in the long folder, only a.mp3 is listed.
       EXPECT_EQ(g_player.track_count, 1);
       EXPECT_STREQ(g_player.track_names[0], "a.mp3");
       r.run(seconds(1), "short list played");
       r.play_folder("ms0:/x/", VORNAX_MODE_ONCE);
       // Here the path is only 7 + 78 = 85 characters.
       EXPECT_EQ(g_player.track_count, 1) << "78 characters fit a slot";
       r.run(seconds(1), "78-character name played");
       // The listed long name is opened exactly once.
       EXPECT_EQ(r.board.card().opens_of("ms0:/x/" + long_name(78, ".mp3")), 1);
     },
     expect_idle},
    {"DirectoryReadFailsMidway",
     [](Drive& r) {
       for (const char* n : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"}) {
         r.board.card().add_file(std::string(MUSIC) + n, test::fixture("short_3frames_48k.mp3"));
       }
       r.board.card().fail_dir_reads_after(MUSIC, 4);  // ".", "..", a, b
     },
     [](Drive& r) {
       r.play_folder(MUSIC, VORNAX_MODE_ONCE);
       // The failure after four entries leaves only a and b listed.
       EXPECT_EQ(g_player.track_count, 2);
       r.run(seconds(1), "partial list played");
     },
     expect_idle},
    {"RepeatingFolderOfUndecodableFiles",
     [](Drive& r) {
       // Noise, an empty file and the first 12000 bytes of a tagged file: none of the three
       // decodes.
       r.board.card().add_file(std::string(MUSIC) + "a.mp3", noise(3000, 1));
       r.board.card().add_file(std::string(MUSIC) + "b.mp3", {});
       r.board.card().add_file(std::string(MUSIC) + "c.mp3", bytes_of("id3v2_big.mp3", 0, 12000));
     },
     [](Drive& r) {
       // Nothing in the list can ever play: the thread must not go round it
       // for ever without letting anyone else run.
       r.play_folder(MUSIC, VORNAX_MODE_REPEAT);
       // Two seconds are enough to catch a thread that loops over the list forever.
       r.run(seconds(2), "list of undecodable files");
     },
     expect_idle},
    {"CorruptFile",
     [](Drive& r) { r.board.card().add_file("ms0:/v.mp3", noise(20000, 7)); },
     [](Drive& r) {
       r.play_file("ms0:/v.mp3", VORNAX_MODE_REPEAT);
       r.run(seconds(2), "noise played");
     },
     idle_or_paced},
    {"CorruptFramesInsideAGoodFile",
     [](Drive& r) {
       std::vector<uint8_t> bytes = test::fixture("tone_1s_440.mp3");
       // From byte 3000, every 1500 bytes a run of 200 bytes is XORed with 0x5A, so 3000..3199,
       // then 4500..4699, and so on; i + k stops each run at the end of the file.
       for (size_t i = 3000; i < bytes.size(); i += 1500) {
         for (size_t k = 0; k < 200 && i + k < bytes.size(); ++k) bytes[i + k] ^= 0x5A;
       }
       r.board.card().add_file("ms0:/v.mp3", bytes);
     },
     [](Drive& r) {
       r.play_file("ms0:/v.mp3", VORNAX_MODE_ONCE);
       // Played once, the damaged file must still end and leave the player idle.
       r.run(seconds(2), "damaged file played");
     },
     expect_idle},
    {"TruncatedFile",
     [](Drive& r) { r.board.card().add_file("ms0:/v.mp3", bytes_of("tone_1s_440.mp3", 0, 5000)); },
     [](Drive& r) {
       r.play_file("ms0:/v.mp3", VORNAX_MODE_REPEAT);
       r.run(seconds(2), "truncated file played");
     },
     idle_or_paced},
    {"FileShrinksWhilePlaying",
     [](Drive& r) { r.board.card().add_file(TONE, test::fixture("tone_1s_440.mp3")); },
     [](Drive& r) {
       r.play_file(TONE, VORNAX_MODE_REPEAT);
       r.run(milliseconds(300), "playing");
       // The file is cut to 3000 bytes after 300 ms of playback.
       r.board.card().shrink_file(TONE, 3000);
       r.run(seconds(2), "shrunk");
     },
     idle_or_paced},
    {"TagOnlyFile",
     [](Drive& r) { r.board.card().add_file("ms0:/v.mp3", bytes_of("id3v2_big.mp3", 0, 12000)); },
     [](Drive& r) {
       r.play_file("ms0:/v.mp3", VORNAX_MODE_REPEAT);
       r.run(seconds(1), "tag played");
     },
     expect_idle},
    {"EmptyFileFromAnOffsetPastItsEnd",
     [](Drive& r) { r.board.card().add_file("ms0:/v.mp3", {}); },
     [](Drive& r) {
       // The start offset of 100000 lies far past the end of an empty file.
       r.play_file("ms0:/v.mp3", VORNAX_MODE_REPEAT, 100000);
       r.run(seconds(1), "empty file played");
     },
     expect_idle},
    {"StartOffsetsAtTheEndsOfAWord",
     [](Drive& r) { r.board.card().add_file(TONE, test::fixture("tone_1s_440.mp3")); },
     [](Drive& r) {
       // Found by fuzzing: the count of bytes left overflowed for INT32_MIN.
       for (int32_t offset : {INT32_MIN, INT32_MAX, -1, -16718}) {
         // Each offset is requested in turn on the same file, with 300 ms between requests.
         r.play_file(TONE, VORNAX_MODE_REPEAT, offset);
         r.run(milliseconds(300), "extreme offset");
       }
     },
     idle_or_paced},
    vector_row("IllegalStreamWrongCrc", "ILL2_wrongcrc.bit"),
    vector_row("IllegalStreamBrokenSync", "ILL4_sync.bit"),
    vector_row("FiveByteFile", "l3-nonstandard-small.bit"),
    vector_row("StreamBehindAnId3v2Tag", "l3-nonstandard-id3v2.bit"),
    vector_row("StreamBeforeAnApeTag", "l3-nonstandard-apetag.bit"),
};

// Runs these rows through the FaultMatrix tests, each named by its row.
INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, ::testing::ValuesIn(ROWS), row_name);

}  // namespace
}  // namespace fault_matrix
