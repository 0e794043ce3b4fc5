// The module against the faults a console meets: a card pulled mid-song,
// failing reads, busy channels, a kernel out of memory, odd frame buffers,
// crowded folders, overlong paths and names, damaged files. One table; each
// row arranges the fault, drives the module through it and says which end
// states the module's rules allow. Every row also checks, after each step,
// that nothing crashed, that the state record keeps its rules and that
// nothing was written outside it, and at the end that the module still
// answers its library, plays a good file and unloads.
#include <cstdio>
#include <functional>
#include <string>

#include "player_call_injection.h"
#include "player_invariants.h"
#include "test_support.h"
#include "vornax.h"

namespace {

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
void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

// One console, one row.
class Drive {
 public:
  sim::Board console;

  Drive() {
    console.set_clock_seconds(1);
    console.display().clear(0x00123456);
    picture_ = std::vector<uint32_t>(console.display().frame_buffer(),
                                     console.display().frame_buffer() + sim::Display::BUFFER_PIXELS);
  }

  void load() {
    console.loader().load();
    console.run_for(milliseconds(20));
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
    const bool finished = console.run_in_thread(caller.mode, [&] { result = body(); }, caller.priority);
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
    const char* text = caller.mode == sim::ThreadMode::USER ? console.user_memory().string(path) : path;
    call_as(caller, [&] { return player_play_file(text, mode, offset); });
  }
  void play_folder(const char* folder, int32_t mode, int32_t start_index = -1) {
    const Caller& caller = next_caller();
    const char* text = caller.mode == sim::ThreadMode::USER ? console.user_memory().string(folder) : folder;
    call_as(caller, [&] { return player_play_folder(text, nullptr, 0, start_index, mode, 0); });
  }
  int32_t status() { return call_any([] { return player_get_status(); }); }

  void run(sim::Ticks t, const char* step) {
    if (broken()) return;
    console.run_for(t);
    check(step);
  }

  // A fault halts the console; the row's remaining steps are skipped.
  bool broken() const { return !console.faults().empty(); }

  // What must hold after every step, whatever the fault.
  void check(const std::string& step) {
    ASSERT_TRUE(console.faults().empty()) << step << ": " << console.faults().front();
    EXPECT_EQ(test::broken_invariant(g_player), "") << step;
    if (outside_) {
      EXPECT_TRUE(outside_->unchanged()) << step << ": data outside the record changed";
    }
    EXPECT_TRUE(console.display().guard_intact()) << step;
    // The module holds at most the file it plays, and no folder between
    // scans; a descriptor on its way back from the card is not yet held.
    EXPECT_LE(console.card().open_file_count(), 1) << step;
    const bool in_flight = test::card_call_in_flight(console);
    EXPECT_LE(console.card().open_folder_count(), in_flight ? 1 : 0) << step;
    if (g_player.file_handle < 0 && !in_flight) {
      EXPECT_EQ(console.card().open_file_count(), 0) << step;
    }
  }

  // Only the module's text box (columns 43..54 of line 265) may change on screen.
  int pixels_changed_outside_text() {
    int changed = 0;
    const uint32_t* now = console.display().frame_buffer();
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
      changed += console.display().frame_buffer()[i] != picture_[i] ? 1 : 0;
    }
    return changed;
  }

  size_t blocks_played() {
    size_t n = 0;
    for (int c = 0; c < 8; ++c) n += console.audio().blocks(c).size();
    return n;
  }

  // Callers woken in the middle of the player's console calls.
  test::PlayerCallInjection injection{console};

 private:
  std::vector<uint32_t> picture_;
  std::unique_ptr<test::OutsideRecord> outside_;
  size_t calls_made_ = 0;
};

std::string expect_idle(Drive& r) {
  if (g_player.active != 0 || g_player.playing != 0) {
    return "not idle: active " + std::to_string(g_player.active) + ", playing " +
           std::to_string(g_player.playing);
  }
  if (r.console.card().open_file_count() != 0) return "a file is still open";
  return {};
}

// A file that plays to its end or keeps playing, paced by the channel: the
// module may do either with a damaged file, but never run unpaced.
std::string idle_or_paced(Drive& r) {
  if (g_player.playing == 0) return expect_idle(r);
  const size_t before = r.blocks_played();
  r.run(milliseconds(500), "still playing");
  const size_t after = r.blocks_played();
  if (after - before > 30) return "more blocks than half a second holds";
  return {};
}

std::vector<uint8_t> bytes_of(const std::string& fixture, size_t from = 0, size_t to = SIZE_MAX) {
  std::vector<uint8_t> all = test::fixture(fixture);
  to = std::min(to, all.size());
  return std::vector<uint8_t>(all.begin() + static_cast<std::ptrdiff_t>(from),
                              all.begin() + static_cast<std::ptrdiff_t>(to));
}

std::vector<uint8_t> noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  for (auto& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return out;
}

const std::string VECTORS = std::string(VORNAX_SOURCE_DIR) + "/../shared/vectors/";

// A conformance stream played as a file, with repeat; skipped without the vectors.
Fault vector_row(const char* name, const char* file) {
  return {
      name,
      [file](Drive& r) {
        std::vector<uint8_t> bytes = test::read_file(VECTORS + file);
        if (bytes.empty()) GTEST_SKIP() << "no conformance streams at " << VECTORS;
        r.console.card().add_file("ms0:/v.mp3", bytes);
      },
      [](Drive& r) {
        r.play_file("ms0:/v.mp3", VORNAX_MODE_REPEAT);
        r.run(seconds(2), "stream played");
      },
      idle_or_paced,
  };
}

std::string long_name(size_t characters, const char* ending) {
  std::string name(characters - std::strlen(ending), 'n');
  return name + ending;
}

const Fault FAULTS[] = {
    {"CardRemovedMidTrackAndPutBack",
     [](Drive& r) { r.console.card().add_file(TONE, test::fixture("tone_1s_440.mp3")); },
     [](Drive& r) {
       r.play_file(TONE, VORNAX_MODE_REPEAT);
       r.run(milliseconds(300), "playing");
       r.console.card().remove_card();
       r.run(milliseconds(300), "card out");
       EXPECT_EQ(r.status(), VORNAX_STATUS_IDLE);
       r.play_file(TONE, VORNAX_MODE_ONCE);  // fails to open while the card is out
       r.run(milliseconds(100), "request without a card");
       r.console.card().insert_card();
       r.run(milliseconds(100), "card back");
     },
     expect_idle},
    {"CardRemovedDuringARepeatingFolder",
     [](Drive& r) {
       for (const char* n : {"a.mp3", "b.mp3", "c.mp3"}) {
         r.console.card().add_file(std::string(MUSIC) + n, test::fixture("short_3frames_48k.mp3"));
       }
     },
     [](Drive& r) {
       r.play_folder(MUSIC, VORNAX_MODE_REPEAT);
       r.run(milliseconds(150), "folder playing");
       r.console.card().remove_card();
       r.run(seconds(1), "card out");
       r.console.card().insert_card();
     },
     expect_idle},
    {"ReadErrorAtAnOffset",
     [](Drive& r) {
       r.console.card().add_file(TONE, test::fixture("tone_1s_440.mp3"));
       r.console.card().fail_reads_from(TONE, 10000);
     },
     [](Drive& r) {
       r.play_file(TONE, VORNAX_MODE_REPEAT);
       r.run(seconds(2), "read failed");
       EXPECT_GT(r.blocks_played(), 0u) << "what came before the bad offset is heard";
       r.console.card().fail_reads_from(TONE, -1);
     },
     expect_idle},
    {"FileDeletedBetweenTheScanAndItsOpen",
     [](Drive& r) {
       for (const char* n : {"a.mp3", "b.mp3", "c.mp3"}) {
         r.console.card().add_file(std::string(MUSIC) + n, test::fixture("short_3frames_48k.mp3"));
       }
     },
     [](Drive& r) {
       r.play_folder(MUSIC, VORNAX_MODE_ONCE);
       EXPECT_EQ(g_player.track_count, 3);
       EXPECT_TRUE(r.console.card().remove(std::string(MUSIC) + "b.mp3"));
       r.run(seconds(1), "list played");
     },
     [](Drive& r) -> std::string {
       // The failed open ends playback: c.mp3 is never tried.
       if (r.console.card().opens_of(std::string(MUSIC) + "c.mp3") != 0) return "c.mp3 was opened";
       if (g_player.track_index != 1) return "track_index " + std::to_string(g_player.track_index);
       return expect_idle(r);
     }},
    {"ChannelSevenBusy",
     [](Drive& r) {
       r.console.audio().hold_for_other_module(7);
       r.console.card().add_file(TONE, test::fixture("tone_1s_440.mp3"));
     },
     [](Drive& r) {
       r.play_file(TONE, VORNAX_MODE_ONCE);
       r.run(seconds(2), "played");
     },
     [](Drive& r) -> std::string {
       if (g_player.audio_channel != 0) return "channel " + std::to_string(g_player.audio_channel);
       if (r.console.audio().blocks(0).size() != 45) return "not the whole file on channel 0";
       return expect_idle(r);
     }},
    {"BothReservationsFail",
     [](Drive& r) {
       for (int c = 0; c < 8; ++c) r.console.audio().hold_for_other_module(c);
       r.console.card().add_file(TONE, test::fixture("tone_1s_440.mp3"));
     },
     [](Drive& r) {
       // Nothing can be heard, but the thread must not run away from the
       // clock: a repeating file decodes no faster than it would play.
       r.play_file(TONE, VORNAX_MODE_REPEAT);
       r.run(seconds(2), "playing without a channel");
     },
     [](Drive& r) -> std::string {
       if (g_player.channel_reserved != 0) return "a channel counts as reserved";
       return idle_or_paced(r);
     },
     false},
    {"PlayerThreadCreationFails",
     [](Drive& r) { r.console.kernel().fail_thread_creation(1); },
     [](Drive& r) {
       EXPECT_LT(g_player.player_thread, 0);
       r.console.card().add_file(TONE, test::fixture("tone_1s_440.mp3"));
       r.play_file(TONE, VORNAX_MODE_ONCE);
       EXPECT_NE(r.call_any([] { return player_set_pause(1); }), 0);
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
       r.console.kernel().fail_thread_creation(2);
       r.console.card().add_file(std::string(MUSIC) + "a.mp3", test::fixture("tone_1s_440.mp3"));
     },
     [](Drive& r) {
       EXPECT_LT(g_player.control_thread, 0);
       r.run(seconds(9), "no automatic start");
     },
     [](Drive&) -> std::string {
       if (g_player.track_count != 0) return "the music folder was loaded";
       return {};
     }},
    {"SixteenBitFrameBuffer",
     [](Drive& r) {
       r.console.display().set_pixel_format(2);
       r.console.card().add_file(std::string(MUSIC) + "a.mp3", test::fixture("tone_1s_440.mp3"));
     },
     [](Drive& r) {
       r.run(milliseconds(8100), "automatic start");
       r.console.controller().set_buttons(BUTTON_NOTE | BUTTON_SQUARE);
       r.run(milliseconds(200), "order toggled");
       r.console.controller().set_buttons(BUTTON_NOTE | BUTTON_TRIANGLE);
       r.run(milliseconds(200), "clock stepped");
       r.console.controller().set_buttons(0);
       r.run(seconds(2), "feedback over");
     },
     [](Drive& r) -> std::string {
       if (g_player.random_mode != 1) return "the order did not change";
       if (r.pixels_changed() != 0) return "drew on a 16-bit buffer";
       return {};
     }},
    {"StopWhileTheAutomaticStartWaitsPaused",
     [](Drive& r) {
       r.console.card().add_file(std::string(MUSIC) + "a.mp3", test::fixture("tone_1s_440.mp3"));
     },
     [](Drive& r) {
       // The control thread's start wakes the player thread and pauses it
       // before it runs; a stop then resumes it. Found by fuzzing: the
       // woken thread used to take up the folder and play it.
       r.run(milliseconds(8100), "automatic start");
       EXPECT_EQ(g_player.track_count, 1);
       r.call_any([] { return player_stop(); });
       r.run(seconds(1), "stopped");
       EXPECT_EQ(r.blocks_played(), 0u);
     },
     expect_idle},
    {"TwoHundredFiftyMatchingFiles",
     [](Drive& r) {
       for (int i = 0; i < 250; ++i) {
         char name[32];
         std::snprintf(name, sizeof name, "%st%03d.mp3", MUSIC, i);
         r.console.card().add_file(name, test::fixture("short_3frames_48k.mp3"));
       }
     },
     [](Drive& r) {
       // The scan reads 252 entries at about 2 ms each.
       r.run(milliseconds(8600), "automatic start");
       EXPECT_EQ(g_player.track_count, MAX_TRACKS);
       EXPECT_STREQ(g_player.track_names[MAX_TRACKS - 1], "t199.mp3");
       r.call_any([] { return player_set_pause(0); });
       r.run(milliseconds(500), "playing the list");
     },
     [](Drive& r) -> std::string {
       if (r.status() != VORNAX_STATUS_PLAYING) return "status " + std::to_string(r.status());
       return {};
     }},
    {"ThreeHundredCharacterPath",
     [](Drive& r) { r.console.card().add_file(TONE, test::fixture("tone_1s_440.mp3")); },
     [](Drive& r) {
       r.play_file(TONE, VORNAX_MODE_REPEAT);
       r.run(milliseconds(200), "playing");
       const std::string file = "ms0:/" + long_name(295, ".mp3");
       const std::string folder = "ms0:/" + std::string(294, 'f') + "/";
       EXPECT_EQ(r.call([&] { return player_play_file(file.c_str(), 1, 0); }), VORNAX_ERROR_REFUSED);
       EXPECT_EQ(r.call([&] { return player_play_folder(folder.c_str(), nullptr, 0, -1, 1, 0); }),
                 VORNAX_ERROR_REFUSED);
       r.run(milliseconds(200), "refused");
       EXPECT_STREQ(g_player.track_path, TONE);
       // 255 characters fit; no such file, so the open fails.
       const std::string longest = "ms0:/" + long_name(250, ".mp3");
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
       r.console.card().add_file(folder + long_name(100, ".mp3"), test::fixture("tone_1s_440.mp3"));
       r.console.card().add_file(folder + long_name(78, ".mp3"), test::fixture("tone_1s_440.mp3"));
       r.console.card().add_file(folder + "a.mp3", test::fixture("short_3frames_48k.mp3"));
       r.console.card().add_file(folder + long_name(80, ".MP3"), test::fixture("tone_1s_440.mp3"));
       r.console.card().add_file("ms0:/x/" + long_name(78, ".mp3"), test::fixture("short_3frames_48k.mp3"));
     },
     [](Drive& r) {
       const std::string folder = "ms0:/" + std::string(190, 'd') + "/";
       r.play_folder(folder.c_str(), VORNAX_MODE_ONCE);
       EXPECT_EQ(g_player.track_count, 1);
       EXPECT_STREQ(g_player.track_names[0], "a.mp3");
       r.run(seconds(1), "short list played");
       r.play_folder("ms0:/x/", VORNAX_MODE_ONCE);
       EXPECT_EQ(g_player.track_count, 1) << "78 characters fit a slot";
       r.run(seconds(1), "78-character name played");
       EXPECT_EQ(r.console.card().opens_of("ms0:/x/" + long_name(78, ".mp3")), 1);
     },
     expect_idle},
    {"DirectoryReadFailsMidway",
     [](Drive& r) {
       for (const char* n : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"}) {
         r.console.card().add_file(std::string(MUSIC) + n, test::fixture("short_3frames_48k.mp3"));
       }
       r.console.card().fail_dir_reads_after(MUSIC, 4);  // ".", "..", a, b
     },
     [](Drive& r) {
       r.play_folder(MUSIC, VORNAX_MODE_ONCE);
       EXPECT_EQ(g_player.track_count, 2);
       r.run(seconds(1), "partial list played");
     },
     expect_idle},
    {"RepeatingFolderOfUndecodableFiles",
     [](Drive& r) {
       r.console.card().add_file(std::string(MUSIC) + "a.mp3", noise(3000, 1));
       r.console.card().add_file(std::string(MUSIC) + "b.mp3", {});
       r.console.card().add_file(std::string(MUSIC) + "c.mp3", bytes_of("id3v2_big.mp3", 0, 12000));
     },
     [](Drive& r) {
       // Nothing in the list can ever play: the thread must not go round it
       // for ever without letting anyone else run.
       r.play_folder(MUSIC, VORNAX_MODE_REPEAT);
       r.run(seconds(2), "list of undecodable files");
     },
     expect_idle},
    {"CorruptFile",
     [](Drive& r) { r.console.card().add_file("ms0:/v.mp3", noise(20000, 7)); },
     [](Drive& r) {
       r.play_file("ms0:/v.mp3", VORNAX_MODE_REPEAT);
       r.run(seconds(2), "noise played");
     },
     idle_or_paced},
    {"CorruptFramesInsideAGoodFile",
     [](Drive& r) {
       std::vector<uint8_t> bytes = test::fixture("tone_1s_440.mp3");
       for (size_t i = 3000; i < bytes.size(); i += 1500) {
         for (size_t k = 0; k < 200 && i + k < bytes.size(); ++k) bytes[i + k] ^= 0x5A;
       }
       r.console.card().add_file("ms0:/v.mp3", bytes);
     },
     [](Drive& r) {
       r.play_file("ms0:/v.mp3", VORNAX_MODE_ONCE);
       r.run(seconds(2), "damaged file played");
     },
     expect_idle},
    {"TruncatedFile",
     [](Drive& r) { r.console.card().add_file("ms0:/v.mp3", bytes_of("tone_1s_440.mp3", 0, 5000)); },
     [](Drive& r) {
       r.play_file("ms0:/v.mp3", VORNAX_MODE_REPEAT);
       r.run(seconds(2), "truncated file played");
     },
     idle_or_paced},
    {"FileShrinksWhilePlaying",
     [](Drive& r) { r.console.card().add_file(TONE, test::fixture("tone_1s_440.mp3")); },
     [](Drive& r) {
       r.play_file(TONE, VORNAX_MODE_REPEAT);
       r.run(milliseconds(300), "playing");
       r.console.card().shrink_file(TONE, 3000);
       r.run(seconds(2), "shrunk");
     },
     idle_or_paced},
    {"TagOnlyFile",
     [](Drive& r) { r.console.card().add_file("ms0:/v.mp3", bytes_of("id3v2_big.mp3", 0, 12000)); },
     [](Drive& r) {
       r.play_file("ms0:/v.mp3", VORNAX_MODE_REPEAT);
       r.run(seconds(1), "tag played");
     },
     expect_idle},
    {"EmptyFileFromAnOffsetPastItsEnd",
     [](Drive& r) { r.console.card().add_file("ms0:/v.mp3", {}); },
     [](Drive& r) {
       r.play_file("ms0:/v.mp3", VORNAX_MODE_REPEAT, 100000);
       r.run(seconds(1), "empty file played");
     },
     expect_idle},
    {"StartOffsetsAtTheEndsOfAWord",
     [](Drive& r) { r.console.card().add_file(TONE, test::fixture("tone_1s_440.mp3")); },
     [](Drive& r) {
       // Found by fuzzing: the count of bytes left overflowed for INT32_MIN.
       for (int32_t offset : {INT32_MIN, INT32_MAX, -1, -16718}) {
         r.play_file(TONE, VORNAX_MODE_REPEAT, offset);
         r.run(milliseconds(300), "extreme offset");
       }
     },
     idle_or_paced},
    {"NoKernelSleepOrWakeup",
     [](Drive& r) {
       // As on a console emulator that lacks the kernel's sleep and wake-up:
       // both fail at once. The player thread must still block (or the
       // loader and the game never get the CPU back) and serve requests.
       r.console.kernel().fail_service(sim::FailingService::SLEEP, sim::Kernel::FAIL_ALWAYS);
       r.console.kernel().fail_service(sim::FailingService::WAKEUP, sim::Kernel::FAIL_ALWAYS);
       r.console.card().add_file(std::string(MUSIC) + "a.mp3", test::fixture("tone_1s_440.mp3"));
       r.console.card().add_file(TONE, test::fixture("tone_1s_440.mp3"));
     },
     [](Drive& r) {
       r.run(milliseconds(8100), "automatic start");
       EXPECT_EQ(g_player.track_count, 1);
       EXPECT_EQ(r.blocks_played(), 0u) << "the folder waits paused";
       r.call([] { return player_stop(); });
       r.run(milliseconds(500), "stopped");
       EXPECT_EQ(r.blocks_played(), 0u) << "a stop holds";
       r.play_file(TONE, VORNAX_MODE_ONCE);
       r.run(seconds(2), "played");
       EXPECT_EQ(r.blocks_played(), 45u) << "the whole file";
     },
     expect_idle},
    {"AWakeupFails",
     [](Drive& r) { r.console.card().add_file(TONE, test::fixture("tone_1s_440.mp3")); },
     [](Drive& r) {
       r.console.kernel().fail_service(sim::FailingService::WAKEUP, 1);
       r.play_file(TONE, VORNAX_MODE_ONCE);
       r.run(milliseconds(500), "the wake-up failed");
       r.play_file(TONE, VORNAX_MODE_ONCE);
       r.run(seconds(2), "played");
       EXPECT_EQ(r.console.card().opens_of(TONE), 1);
     },
     expect_idle},
    {"TwoDelaysFail",
     [](Drive& r) {
       // The start's 10 ms and the control thread's 8 s: each failed delay
       // becomes one block's wait, so the folder is loaded early.
       r.console.kernel().fail_service(sim::FailingService::DELAY, 2);
       r.console.card().add_file(std::string(MUSIC) + "a.mp3", test::fixture("tone_1s_440.mp3"));
     },
     [](Drive& r) {
       r.run(milliseconds(200), "automatic start");
       EXPECT_EQ(g_player.track_count, 1);
       r.call([] { return player_set_pause(0); });
       r.run(seconds(2), "playing");
     },
     [](Drive& r) -> std::string {
       if (r.blocks_played() < 40) return "the folder did not play";
       return {};
     }},
    {"SuspendsFail",
     [](Drive& r) { r.console.card().add_file(TONE, test::fixture("tone_1s_440.mp3")); },
     [](Drive& r) {
       r.play_file(TONE, VORNAX_MODE_ONCE);
       r.run(milliseconds(200), "playing");
       r.console.kernel().fail_service(sim::FailingService::SUSPEND, 2);
       EXPECT_LT(r.call([] { return player_set_pause(1); }), 0);
       EXPECT_LT(r.call([] { return player_release(); }), 0);
       EXPECT_EQ(r.console.card().open_file_count(), 1) << "a player not suspended keeps its file";
       r.run(seconds(2), "played on");
       EXPECT_EQ(r.blocks_played(), 45u) << "the whole file";
     },
     expect_idle},
    // Callers woken while the player is inside a console call (an
    // interrupt readies them; the card keeps the player waiting).
    {"ReleaseAndReopenDuringTheEndOfTrackClose",
     [](Drive& r) {
       r.console.card().add_file(std::string(MUSIC) + "a.mp3", test::fixture("short_3frames_48k.mp3"));
       r.console.card().add_file(std::string(MUSIC) + "b.mp3", test::fixture("tone_1s_440.mp3"));
     },
     [](Drive& r) {
       r.injection.inject(1, test::PlayerCallInjection::named("sceIoClose"), [] {
         player_release();
         player_reopen();
       }, 7);
       r.play_folder(MUSIC, VORNAX_MODE_ONCE);
       r.run(seconds(2), "list played");
       EXPECT_TRUE(r.injection.injected());
       EXPECT_EQ(r.injection.first_broken(), "");
     },
     [](Drive& r) -> std::string {
       for (const sim::TraceRecord* c : r.console.trace().calls("sceIoClose")) {
         if (c->result != 0) return "a descriptor closed twice";
       }
       return expect_idle(r);
     }},
    {"PlayRequestDuringTheOpenOfAListEntry",
     [](Drive& r) {
       r.console.card().add_file(std::string(MUSIC) + "a.mp3", test::fixture("tone_1s_440.mp3"));
       r.console.card().add_file(TONE, test::fixture("short_3frames_48k.mp3"));
     },
     [](Drive& r) {
       r.injection.inject(1, test::PlayerCallInjection::named("sceIoOpen"),
                          [] { player_play_file(TONE, VORNAX_MODE_ONCE, 0); });
       r.play_folder(MUSIC, VORNAX_MODE_REPEAT);
       r.run(milliseconds(500), "request made during the open");
       EXPECT_TRUE(r.injection.injected());
     },
     [](Drive& r) -> std::string {
       if (r.console.card().opens_of(TONE) != 1) return "the request was lost";
       return expect_idle(r);
     }},
    {"StopDuringARead",
     [](Drive& r) { r.console.card().add_file(TONE, test::fixture("tone_1s_440.mp3")); },
     [](Drive& r) {
       r.injection.inject(2, test::PlayerCallInjection::named("sceIoRead"), [] { player_stop(); }, 8,
                          sim::ThreadMode::USER);
       r.play_file(TONE, VORNAX_MODE_REPEAT);
       r.run(seconds(1), "stopped during a read");
       EXPECT_TRUE(r.injection.injected());
     },
     expect_idle},
    {"ReleaseDuringTheSizeQueryOfAnOpen",
     [](Drive& r) { r.console.card().add_file(TONE, test::fixture("tone_1s_440.mp3")); },
     [](Drive& r) {
       r.injection.inject(1, test::PlayerCallInjection::named("sceIoLseek"), [] { player_release(); });
       r.play_file(TONE, VORNAX_MODE_ONCE);
       r.run(milliseconds(200), "released during the open");
       EXPECT_TRUE(r.injection.injected());
       EXPECT_EQ(r.console.card().open_file_count(), 0);
       r.call_any([] { return player_reopen(); });
       r.run(seconds(2), "reopened");
     },
     expect_idle},
    {"CardPulledWhileThePlayerWaitsOnARead",
     [](Drive& r) { r.console.card().add_file(TONE, test::fixture("tone_1s_440.mp3")); },
     [](Drive& r) {
       r.injection.inject(2, test::PlayerCallInjection::named("sceIoRead"), [&r] {
         r.console.card().remove_card();
       }, 32, sim::ThreadMode::USER);
       r.play_file(TONE, VORNAX_MODE_REPEAT);
       r.run(seconds(2), "card pulled mid-read");
       r.console.card().insert_card();
     },
     expect_idle},
    vector_row("IllegalStreamWrongCrc", "ILL2_wrongcrc.bit"),
    vector_row("IllegalStreamBrokenSync", "ILL4_sync.bit"),
    vector_row("FiveByteFile", "l3-nonstandard-small.bit"),
    vector_row("StreamBehindAnId3v2Tag", "l3-nonstandard-id3v2.bit"),
    vector_row("StreamBeforeAnApeTag", "l3-nonstandard-apetag.bit"),
};

class FaultMatrix : public ::testing::TestWithParam<Fault> {};

TEST_P(FaultMatrix, SurvivesAndEndsInAnAllowedState) {
  const Fault& fault = GetParam();
  Drive r;
  fault.arrange(r);
  if (IsSkipped()) return;
  r.load();
  fault.drive(r);
  if (HasFatalFailure()) return;
  EXPECT_EQ(fault.allowed(r), "");
  r.check("end state");
  if (HasFatalFailure()) return;

  // Still answering: a status, resume information, and a stop that leaves it idle.
  const int32_t status = r.status();
  EXPECT_TRUE(status == VORNAX_STATUS_IDLE || status == VORNAX_STATUS_PLAYING ||
              status == VORNAX_STATUS_PAUSED) << status;
  int32_t cells[4] = {};  // count, index, mode, position
  vornax_address addresses[3] = {};  // path, folder, names
  const int32_t resume = r.call([&] {
    return player_get_resume_info(&addresses[0], &addresses[1], &addresses[2], &cells[0], &cells[1],
                                  &cells[2], &cells[3]);
  });
  EXPECT_TRUE(resume == VORNAX_RESUME_NONE || resume == VORNAX_RESUME_FILE ||
              resume == VORNAX_RESUME_FOLDER) << resume;
  r.call_any([] { return player_stop(); });
  r.run(milliseconds(100), "stopped");
  EXPECT_EQ(r.status(), VORNAX_STATUS_IDLE);
  EXPECT_EQ(r.console.card().open_file_count(), 0);

  if (fault.plays_afterwards) {
    r.console.card().add_file("ms0:/after.mp3", test::fixture("short_3frames_48k.mp3"));
    const size_t before = r.blocks_played();
    r.play_file("ms0:/after.mp3", VORNAX_MODE_ONCE);
    r.run(milliseconds(300), "a good file after the fault");
    EXPECT_GT(r.blocks_played(), before) << "nothing heard after the fault";
  }

  // Unloads: by itself after a shutdown, or when the system stops it.
  r.call_any([] { return player_shutdown(); });
  r.run(milliseconds(200), "shutdown");
  if (!r.console.loader().unloaded()) {
    r.console.loader().stop();
    r.console.run_for(milliseconds(100));
  }
  EXPECT_TRUE(r.console.loader().unloaded());
  EXPECT_FALSE(r.console.loader().module_code_running());
  if (g_player.audio_channel >= 0 && g_player.audio_channel < 8) {
    EXPECT_FALSE(r.console.audio().is_reserved(g_player.audio_channel)) << "channel kept";
  }
  EXPECT_TRUE(r.console.faults().empty());
  EXPECT_EQ(r.pixels_changed_outside_text(), 0) << "the module drew outside its text box";
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, ::testing::ValuesIn(FAULTS),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
