// Any sequence of control-library calls, from kernel-mode and user-mode
// callers of priorities better than, equal to and worse than the player's,
// on a card that takes its time, with any arguments a caller can pass (paths of any length in
// either mode's memory, the module's own resume addresses, cells in the
// wrong memory or misaligned, any mode, offset, index, pause and volume
// word), interleaved with virtual time, controller words and faults: the
// card pulled, reads and listings failing, files vanishing or shrinking,
// frame buffers of other formats and widths, failed unloads, the system
// leaving the game or stopping the module.
//
// After every step the state rules hold, nothing outside the module's record
// and the cells a call may write has changed, and every answer is one the
// library can give.
#include <cstring>
#include <deque>
#include <stdexcept>

#include "fuzz_support.h"

namespace {

using sim::ThreadMode;

// The music folder's path with its trailing slash: add_music fills it, and faults 3, 4 and 5 act
// on it.
constexpr char MUSIC[] = "ms0:/PSP/MUSIC/";

// Paths a caller may pass, by number; nullptr and the module's own two are
// taken apart.
const std::vector<std::string>& path_table() {
  // Twelve entries, so choices 0 to 11 index it directly and choice 15 wraps to entry 3 (15 % 12).
  // The 255-, 256- and 300-character paths sit around the length limit that the play case checks
  // against PATH_SIZE - 1. The empty string and the folders without a trailing slash test the text
  // itself.
  static const std::vector<std::string> table = {
      "ms0:/tone.mp3",
      "ms0:/short.mp3",
      MUSIC,
      "ms0:/PSP/MUSIC",
      "ms0:/missing.mp3",
      "ms0:/PSP/MUSIC/a.mp3",
      "ms0:/empty/",
      "",
      "ms0:/" + std::string(246, 'p') + ".mp3",  // 255 characters
      "ms0:/" + std::string(247, 'p') + ".mp3",  // 256
      "ms0:/" + std::string(291, 'p') + ".mp3",  // 300
      "ms0:/" + std::string(249, 'd') + "/",      // 255, a folder
  };
  return table;
}

// One simulated caller. Its mode decides which memory its pointers must lie in. Its priority is
// one of the harness's three caller priorities.
struct Caller {
  ThreadMode mode;
  int32_t priority;
  bool user() const { return mode == ThreadMode::USER; }
};

// One fuzz run. The constructor builds the card and a known screen, then loads the module. run
// consumes the input as at most 48 steps, checks the screen after each step, and then hands over
// to h_.finish().
class Session {
 public:
  explicit Session(FuzzedDataProvider& in) : in_(in) {
    sim::MemoryCard& card = h_.board.card();
    card.add_file("ms0:/tone.mp3", fuzz::fixture("tone_1s_440.mp3"));
    card.add_file("ms0:/short.mp3", fuzz::fixture("short_3frames_48k.mp3"));
    add_music();
    card.add_folder("ms0:/empty");
    // The screen is cleared to one colour and copied before the module loads, so check_screen can
    // compare every pixel against that copy.
    h_.board.display().clear(0x00203040);
    picture_.assign(h_.board.display().frame_buffer(),
                    h_.board.display().frame_buffer() + sim::Display::BUFFER_PIXELS);
    h_.load();
  }

  void run() {
    // Two of the five choices make a library call, so calls come up twice as often as time,
    // buttons or faults. The loop stops early once the input is spent.
    for (int step = 0; step < 48 && in_.remaining_bytes() > 0; ++step) {
      // After the system has unloaded the module, which faults 14 and 15 can bring about, further
      // steps would drive a module that is gone.
      if (h_.board.loader().unloaded()) break;
      switch (in_.ConsumeIntegralInRange<int>(0, 4)) {
        case 0:
        case 1:
          library_call();
          break;
        case 2:
          h_.run(sim::milliseconds(in_.ConsumeIntegralInRange<int>(0, 3000)), "time");
          break;
        case 3:
          buttons();
          break;
        case 4:
          fault();
          break;
      }
      check_screen();
    }
    h_.finish();
  }

 private:
  // Gives the folder scan entries to take and entries to pass over: an empty file, a folder whose
  // name ends in .mp3, an upper-case extension and a text file. Fault 16 calls it again to bring
  // back removed files.
  void add_music() {
    sim::MemoryCard& card = h_.board.card();
    card.add_file(std::string(MUSIC) + "a.mp3", fuzz::fixture("short_3frames_48k.mp3"));
    card.add_file(std::string(MUSIC) + "b.mp3", fuzz::fixture("empty.mp3"));
    card.add_folder(std::string(MUSIC) + "sub.mp3");
    card.add_file(std::string(MUSIC) + "c.MP3", fuzz::fixture("tone_1s_440.mp3"));
    card.add_file(std::string(MUSIC) + "notes.txt", {1, 2, 3});
  }

  // A path argument: its text, and where the caller keeps it.
  const char* path_argument(const Caller& caller, std::string* kept_text) {
    // Choices 12 to 14 are the special arguments and return before kept_text is set, so the text
    // stays empty for them. Every other choice indexes the table.
    const int choice = in_.ConsumeIntegralInRange<int>(0, 15);
    if (choice == 12) return nullptr;
    // The module's own path buffers. The play case exempts them from the length and memory checks.
    if (choice == 13) return g_player.track_path;
    if (choice == 14) return g_player.folder_path;
    const std::string& text = path_table()[static_cast<size_t>(choice) % path_table().size()];
    *kept_text = text;
    // A user caller keeps its path in user memory three times in four. Otherwise the path goes to
    // kernel memory, which a user caller may not pass.
    const bool in_user_memory = caller.user() ? in_.ConsumeIntegralInRange<int>(0, 3) != 0 : in_.ConsumeBool();
    if (in_user_memory) return h_.board.user_memory().string(text);
    // A deque keeps the addresses of earlier strings valid while new ones are pushed, so a path
    // handed out earlier still points at its text.
    kernel_strings_.push_back(text);
    return kernel_strings_.back().c_str();
  }

  int32_t mode_argument() {
    // Half the time a mode from 0 to 3, otherwise any 32-bit word.
    return in_.ConsumeBool() ? in_.ConsumeIntegralInRange<int32_t>(0, 3) : in_.ConsumeIntegral<int32_t>();
  }

  void library_call() {
    const ThreadMode mode = in_.ConsumeBool() ? ThreadMode::USER : ThreadMode::KERNEL;
    const Caller caller{mode, fuzz::Harness::CALLER_PRIORITIES[in_.ConsumeIntegralInRange<size_t>(0, 2)]};
    const int function = in_.ConsumeIntegralInRange<int>(1, 12);
    // Setting VORNAX_FUZZ_TRACE prints each call, button word and fault to stderr, so a run can be
    // followed step by step.
    if (std::getenv("VORNAX_FUZZ_TRACE") != nullptr) {
      std::fprintf(stderr, "call %d from %s mode at priority %d\n", function,
                   caller.user() ? "user" : "kernel", caller.priority);
    }
    switch (function) {
      case 1: {
        const int32_t status = h_.call(caller.mode, caller.priority, [] { return player_get_status(); }, "status");
        // Whatever the state, the status answer must be one of the three statuses.
        if (status != VORNAX_STATUS_IDLE && status != VORNAX_STATUS_PLAYING && status != VORNAX_STATUS_PAUSED) {
          fuzz::fail("status", std::to_string(status));
        }
        break;
      }
      case 2:
      case 3: {
        std::string text;
        const char* path = path_argument(caller, &text);
        const int32_t mode = mode_argument();
        // Half the time an offset from -2 to 40000, otherwise any 32-bit word.
        const int32_t offset = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<int32_t>(-2, 40000)
                                                 : in_.ConsumeIntegral<int32_t>();
        const int32_t index = in_.ConsumeIntegralInRange<int32_t>(-3, 210);
        // A snapshot of the state that a refused request has to leave alone.
        const std::string track_before = g_player.track_path;
        const std::string folder_before = g_player.folder_path;
        const int32_t repeat_before = g_player.repeat;
        const int32_t list_before = g_player.track_count;
        const int32_t result =
            function == 2
                ? h_.call(caller.mode, caller.priority, [&] { return player_play_file(path, mode, offset); }, "play file")
                : h_.call(caller.mode, caller.priority,
                          [&] {
                            // `names` is never read: an address no one may touch.
                            const void* names = reinterpret_cast<const void*>(uintptr_t{0x10});
                            return player_play_folder(path, names, -7, index, mode, offset);
                          },
                          "play folder");
        // Compared by address, so only the module's own buffers count as its own, not an equal
        // string kept elsewhere.
        const bool own = path == g_player.track_path || path == g_player.folder_path;
        // A null path must be refused. So must a foreign path longer than PATH_SIZE - 1, or one
        // from a user caller whose first byte is not in user memory (holds checks one byte only).
        const bool must_refuse =
            path == nullptr || (!own && (text.size() > PATH_SIZE - 1 ||
                                         (caller.user() && !h_.board.user_memory().holds(path, 1))));
        if (must_refuse && result != VORNAX_ERROR_REFUSED) fuzz::fail("play", "a bad path was taken");
        if (result == VORNAX_ERROR_REFUSED) {
          // In folder mode the player composes track_path itself, and may
          // well do so while the call is made (it runs whenever the caller
          // waits, and the card keeps it waiting).
          const bool player_composes = list_before != 0 || g_player.track_count != 0;
          // Outside folder mode track_path must not change. folder_path and repeat must not change
          // in either mode.
          if ((!player_composes && track_before != g_player.track_path) ||
              folder_before != g_player.folder_path || repeat_before != g_player.repeat) {
            fuzz::fail("play", "a refused request changed the state");
          }
        }
        break;
      }
      case 4:
        h_.call(caller.mode, caller.priority, [] { return player_stop(); }, "stop");
        break;
      case 5: {
        // Half the time a pause word from 0 to 2, otherwise any 32-bit word.
        const int32_t pause = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<int32_t>(0, 2)
                                                : in_.ConsumeIntegral<int32_t>();
        const int32_t paused_before = g_player.paused;
        const int32_t result =
            h_.call(caller.mode, caller.priority, [&] { return player_set_pause(pause); }, "pause");
        // A pause is refused only while a teardown runs, and then changes nothing.
        if (result == VORNAX_ERROR_REFUSED) {
          // A refused request to unpause (0) fails the run, so unpausing must never be refused.
          if (pause == 0 || g_player.paused != paused_before) fuzz::fail("pause", "a refused pause");
        } else if (g_player.player_thread >= 0 && g_player.paused != pause) {
          fuzz::fail("pause", "paused does not hold the value passed");
        }
        break;
      }
      case 6:
        h_.call(caller.mode, caller.priority, [] { return player_reopen(); }, "reopen");
        break;
      case 7:
        h_.call(caller.mode, caller.priority, [] { return player_release(); }, "release");
        break;
      case 8: {
        // Any 32-bit volume word, with no range chosen.
        const int32_t volume = in_.ConsumeIntegral<int32_t>();
        h_.call(caller.mode, caller.priority, [&] { return player_set_volume(volume); }, "volume");
        break;
      }
      case 9:
        h_.call(caller.mode, caller.priority, [] { return player_next(); }, "next");
        break;
      case 10:
        h_.call(caller.mode, caller.priority, [] { return player_reserved(); }, "reserved");
        break;
      case 11:
        resume_info(caller);
        break;
      case 12:
        h_.call(caller.mode, caller.priority, [] { return player_shutdown(); }, "shutdown");
        break;
    }
  }

  // The seven cells of player_get_resume_info in a block fenced on both
  // sides, in user memory or in the caller's kernel memory, some of them
  // possibly null or misaligned.
  void resume_info(const Caller& caller) {
    // The 8 spare bytes let the cells shift by up to 3 and still leave at least 37 fence bytes
    // behind them. BLOCK comes to 100 bytes with 4-byte addresses and 112 with 8-byte ones, so
    // either fits in kernel_block_.
    constexpr size_t FENCE = 32, CELLS = 3 * sizeof(vornax_address) + 4 * sizeof(int32_t);
    constexpr size_t BLOCK = FENCE + CELLS + 8 + FENCE;
    const bool in_user_memory = caller.user() ? in_.ConsumeIntegralInRange<int>(0, 3) != 0 : in_.ConsumeBool();
    // Kernel callers reuse one member block. The memset below refills it before each call.
    unsigned char* block = in_user_memory ? static_cast<unsigned char*>(h_.board.user_memory().alloc(BLOCK))
                                          : kernel_block_;
    // Filling the whole block with the pattern makes any byte the call writes show up in the
    // checks below.
    std::memset(block, test::Fence::PATTERN, BLOCK);
    // Misaligned cells only from user callers: a kernel caller's pointers are trusted.
    const size_t shift = caller.user() && in_.ConsumeIntegralInRange<int>(0, 3) == 0
                             ? in_.ConsumeIntegralInRange<size_t>(1, 3) : 0;
    unsigned char* cells = block + FENCE + shift;
    auto* addresses = reinterpret_cast<vornax_address*>(cells);
    auto* words = reinterpret_cast<int32_t*>(cells + 3 * sizeof(vornax_address));
    // One call in four draws a null mask. Bit n nulls cell n, so bits 0 to 6 matter and bit 7 is
    // ignored.
    const uint8_t nulls = in_.ConsumeIntegralInRange<int>(0, 3) == 0 ? in_.ConsumeIntegral<uint8_t>() : 0;
    auto cell = [&](int n, auto* p) { return (nulls >> n & 1) != 0 ? nullptr : p; };
    vornax_address* path_out = cell(0, &addresses[0]);
    vornax_address* folder_out = cell(1, &addresses[1]);
    vornax_address* names_out = cell(2, &addresses[2]);
    int32_t* count_out = cell(3, &words[0]);
    int32_t* index_out = cell(4, &words[1]);
    int32_t* mode_out = cell(5, &words[2]);
    int32_t* position_out = cell(6, &words[3]);

    const int32_t code = h_.call(
        caller.mode, caller.priority,
        [&] {
          return player_get_resume_info(path_out, folder_out, names_out, count_out, index_out,
                                        mode_out, position_out);
        },
        "resume info");
    // The leading fence covers the shift bytes as well, so a write that lands at the unshifted
    // place is caught.
    for (size_t i = 0; i < FENCE + shift; ++i) {
      if (block[i] != test::Fence::PATTERN) fuzz::fail("resume info", "written before the cells");
    }
    // The trailing fence includes the 8 spare bytes and whatever the shift left of them.
    for (size_t i = FENCE + shift + CELLS; i < BLOCK; ++i) {
      if (block[i] != test::Fence::PATTERN) fuzz::fail("resume info", "written after the cells");
    }
    auto untouched = [&](const void* p, size_t n) {
      const auto* b = static_cast<const unsigned char*>(p);
      for (size_t i = 0; i < n; ++i) {
        if (b[i] != test::Fence::PATTERN) return false;
      }
      return true;
    };
    auto copy_word = [](const void* p) {
      int32_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    };
    auto copy_address = [](const void* p) {
      vornax_address v;
      std::memcpy(&v, p, sizeof v);
      return v;
    };
    switch (code) {
      // With no resume answer, and on a refusal, none of the seven cells may change.
      case VORNAX_RESUME_NONE:
      case VORNAX_ERROR_REFUSED:
        if (!untouched(cells, CELLS)) fuzz::fail("resume info", "cells written without an answer");
        break;
      // A file answer gives the address of the module's track_path. The folder, names, count and
      // index cells (the first two words, 8 bytes) stay untouched. Mode and position may be
      // written.
      case VORNAX_RESUME_FILE:
        if (copy_address(&addresses[0]) != reinterpret_cast<vornax_address>(g_player.track_path)) {
          fuzz::fail("resume info", "the file's path");
        }
        if (!untouched(&addresses[1], 2 * sizeof(vornax_address)) || !untouched(&words[0], 8)) {
          fuzz::fail("resume info", "folder cells written for a file");
        }
        break;
      // A folder answer gives the addresses of folder_path and track_names, leaves the path cell
      // alone, and must give a non-negative index.
      case VORNAX_RESUME_FOLDER:
        if (copy_address(&addresses[1]) != reinterpret_cast<vornax_address>(g_player.folder_path) ||
            copy_address(&addresses[2]) != reinterpret_cast<vornax_address>(g_player.track_names)) {
          fuzz::fail("resume info", "the folder's addresses");
        }
        if (!untouched(&addresses[0], sizeof(vornax_address))) {
          fuzz::fail("resume info", "the path cell written for a folder");
        }
        if (copy_word(&words[1]) < 0) fuzz::fail("resume info", "a negative index");
        break;
      default:
        fuzz::fail("resume info", "code " + std::to_string(code));
    }
    // Both kinds of answer must report one of the two modes.
    if (code == VORNAX_RESUME_FILE || code == VORNAX_RESUME_FOLDER) {
      const int32_t mode = copy_word(&words[2]);
      if (mode != VORNAX_MODE_ONCE && mode != VORNAX_MODE_REPEAT) fuzz::fail("resume info", "mode");
    }
  }

  void buttons() {
    // Eight words: no buttons, BUTTON_NOTE alone and with each of L, R, square and triangle, L
    // with R, and all five together.
    static const uint32_t COMBOS[] = {
        0,
        BUTTON_NOTE | BUTTON_L,
        BUTTON_NOTE | BUTTON_R,
        BUTTON_NOTE | BUTTON_SQUARE,
        BUTTON_NOTE | BUTTON_TRIANGLE,
        BUTTON_NOTE,
        BUTTON_L | BUTTON_R,
        BUTTON_NOTE | BUTTON_L | BUTTON_R | BUTTON_SQUARE | BUTTON_TRIANGLE,
    };
    // Half the time one of the combinations, otherwise any 32-bit word.
    const uint32_t word = in_.ConsumeBool() ? COMBOS[in_.ConsumeIntegralInRange<size_t>(0, 7)]
                                            : in_.ConsumeIntegral<uint32_t>();
    h_.board.controller().set_buttons(word);
    if (std::getenv("VORNAX_FUZZ_TRACE") != nullptr) std::fprintf(stderr, "buttons %#x\n", word);
    h_.run(sim::milliseconds(in_.ConsumeIntegralInRange<int>(0, 400)), "buttons held");
    // Half the time the buttons are released; otherwise they stay held into the following steps.
    if (in_.ConsumeBool()) h_.board.controller().set_buttons(0);
  }

  void fault() {
    sim::MemoryCard& card = h_.board.card();
    sim::Display& display = h_.board.display();
    // Seventeen kinds, from 0 to 16.
    const int kind = in_.ConsumeIntegralInRange<int>(0, 16);
    if (std::getenv("VORNAX_FUZZ_TRACE") != nullptr) std::fprintf(stderr, "fault %d\n", kind);
    switch (kind) {
      case 0:
        card.remove_card();
        break;
      case 1:
        card.insert_card();
        break;
      case 2:
        card.fail_reads_from("ms0:/tone.mp3", in_.ConsumeIntegralInRange<int64_t>(-1, 17000));
        break;
      case 3:
        card.fail_dir_reads_after(MUSIC, in_.ConsumeIntegralInRange<int>(-1, 7));
        break;
      case 4:
        card.remove(in_.ConsumeBool() ? "ms0:/tone.mp3" : std::string(MUSIC) + "c.MP3");
        break;
      case 5:
        card.add_file("ms0:/tone.mp3", fuzz::fixture("tone_1s_440.mp3"));
        card.add_file(std::string(MUSIC) + "c.MP3", fuzz::fixture("tone_1s_440.mp3"));
        break;
      case 6:
        // shrink_file throws std::invalid_argument when the file is gone, as after fault 4.
        try {
          card.shrink_file("ms0:/tone.mp3", in_.ConsumeIntegralInRange<int64_t>(0, 17000));
        } catch (const std::invalid_argument&) {
          // removed by an earlier fault
        }
        break;
      case 7: {
        std::vector<uint32_t> caps;
        const int n = in_.ConsumeIntegralInRange<int>(0, 3);
        for (int i = 0; i < n; ++i) caps.push_back(in_.ConsumeIntegralInRange<uint32_t>(0, 9000));
        card.shape_reads(caps);
        break;
      }
      case 8:
        display.set_pixel_format(in_.ConsumeIntegralInRange<int32_t>(0, 4));
        // Display faults change the buffer's layout, so check_screen stops comparing. The flag is
        // never cleared, which keeps the check off for the rest of the run.
        geometry_changed_ = true;
        break;
      case 9: {
        // The simulated buffer is 512 pixels wide: wider lines would name memory it has not.
        static const int32_t WIDTHS[] = {0, 1, 64, 480, 511, 512};
        display.set_line_width(WIDTHS[in_.ConsumeIntegralInRange<size_t>(0, 5)]);
        geometry_changed_ = true;
        break;
      }
      case 10:
        display.set_visible_size(in_.ConsumeIntegralInRange<int32_t>(0, 480),
                                 in_.ConsumeIntegralInRange<int32_t>(0, 272));
        geometry_changed_ = true;
        break;
      case 11:
        display.set_mode_query_fails(in_.ConsumeBool());
        geometry_changed_ = true;
        break;
      case 12:
        display.set_frame_buf_query_fails(in_.ConsumeBool());
        geometry_changed_ = true;
        break;
      case 13:
        h_.board.loader().fail_next_unload();
        break;
      case 14:
        h_.board.loader().start_exit_thread();
        h_.run(sim::milliseconds(200), "the system leaves the game");
        break;
      case 15:
        h_.board.loader().stop();
        h_.run(sim::milliseconds(100), "the system stops the module");
        break;
      case 16:
        add_music();
        break;
    }
    // The harness's state check runs after every fault, before the screen check that run makes.
    h_.check("fault");
  }

  // On the simulated screen, only the module's text box may change while
  // the buffer is the one the module was drawn for.
  void check_screen() {
    // The saved picture only fits the display's original format and geometry.
    if (geometry_changed_) return;
    const uint32_t* now = h_.board.display().frame_buffer();
    auto same = [&](size_t from, size_t to) {
      return std::memcmp(now + from, picture_.data() + from, (to - from) * sizeof(uint32_t)) == 0;
    };
    constexpr size_t W = sim::Display::BUFFER_WIDTH;
    // Rows 0 to 264 must be identical to the saved picture.
    if (!same(0, 265 * W)) fuzz::fail("screen", "drawn above the text line");
    for (size_t y = 265; y < sim::Display::HEIGHT; ++y) {
      // From row 265 down, only columns 344 to 439 (43 × 8 up to 55 × 8) may differ: twelve
      // 8-pixel character cells.
      if (!same(y * W, y * W + 43 * 8) || !same(y * W + 55 * 8, (y + 1) * W)) {
        fuzz::fail("screen", "drawn outside the text box");
      }
    }
  }

  FuzzedDataProvider& in_;
  fuzz::Harness h_;
  // The screen as it stood before the module loaded, BUFFER_PIXELS words long.
  std::vector<uint32_t> picture_;
  bool geometry_changed_ = false;
  std::deque<std::string> kernel_strings_;  // stable addresses
  // The kernel-memory block that resume_info uses for kernel callers.
  unsigned char kernel_block_[128] = {};
};

}  // namespace

// Each input builds its own Session and runs it, and the entry point always returns 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  Session session(in);
  session.run();
  return 0;
}
