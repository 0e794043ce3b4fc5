// vornax-sim's desktop console run as a process: the stand-in game under
// VORNAX's text, the keyboard's road to the buttons, the window under Xvfb
// (with SDL's dummy sound driver) and the refusal without a display. A
// build without the desktop front end has no window to test: it refuses
// --window and --play.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "panel/overlay_font.h"
#include "process_support.h"
#include "sim/display/png_writer.h"

namespace {

namespace fs = std::filesystem;

using test::Result;
using test::slurp;

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;

  bool load(const fs::path& path) { return sim::read_png_rgb(path, width, height, rgb); }
  uint32_t at(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
  // Pixels that differ from VORNAX's white-on-black cells of `text` at
  // character column `column` and console line `line`, the console's pixels
  // `scale` times as large.
  int text_mismatches(int column, int line, const std::string& text, int scale) const {
    int wrong = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const uint8_t* glyph = overlay_font[static_cast<unsigned char>(text[i])];
      for (int r = 0; r < 7; ++r) {
        for (int k = 0; k < 8; ++k) {
          const uint32_t expected = (glyph[r] >> (7 - k) & 1) != 0 ? 0xFFFFFF : 0;
          const int x = (column * 8 + static_cast<int>(i) * 8 + k) * scale;
          const int y = (line + r) * scale;
          for (int d = 0; d < scale * scale; ++d)
            wrong += at(x + d % scale, y + d / scale) != expected;
        }
      }
    }
    return wrong;
  }
  // Pixels of a console-sized box that are neither black nor white: the game's.
  int coloured(int x0, int y0, int w, int h, int scale) const {
    int count = 0;
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) {
        const uint32_t p = at(x * scale, y * scale);
        count += p != 0 && p != 0xFFFFFF;
      }
    }
    return count;
  }
};

class WindowRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::make_temp_dir("vornax-window");
    fs::create_directories(dir / "card");  // no music: the hot-keys act all the same
  }
  void TearDown() override { fs::remove_all(dir); }

  Result run(const std::string& scenario, const std::string& options, const std::string& env) {
    std::ofstream(dir / "test.scenario") << scenario;
    return test::run_vornax_sim(dir, "--ms0 card --quiet --script test.scenario " + options, env);
  }

  fs::path dir;
};

// Note + Triangle held from 8.5 s, while the module polls every 50 ms from
// 8.010 s: the clock readout "266:133" at column 48 of line 265.
constexpr const char* NOTE_TRIANGLE =
    "8.5 key N down\n"
    "8.5 key W down\n"
    "8.6 key W up\n"
    "8.6 key N up\n";

TEST_F(WindowRun, MistakesAndNoDisplayExitTwo) {
  struct Case {
    const char* scenario;
    const char* options;
    const char* env;
    const char* message;
  };
  const Case cases[] = {
#ifdef VORNAX_DESKTOP
      {"", "--window", "-u DISPLAY -u WAYLAND_DISPLAY",
       "vornax-sim: --window: there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"},
#else
      {"", "--window", "", "vornax-sim: --window: this vornax-sim was built without SDL2"},
      {"", "--play", "", "vornax-sim: --play: this vornax-sim was built without SDL2"},
#endif
      {"", "--scale 3", "", "--scale, --fast and --window-shot need --window"},
      {"", "--window --scale 0", "", "--scale needs a whole number from 1 to 8, not '0'"},
      {"", "--window --fast --play", "", "--fast contradicts --realtime and --play"},
      {"", "--game --no-game", "", "--game and --no-game contradict each other"},
      {"1 key F13 down\n", "", "", "test.scenario:1: 'F13' is not a key of the window"},
      {"1 key N sideways\n", "", "", "test.scenario:1: a key goes 'down' or 'up', not 'sideways'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Result r = run(c.scenario, c.options, c.env);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// The window tests run with a card that answers at once, so that the
// control thread's polls fall every 50 ms from 8.010 s whatever the folder
// scan holds.
//
// Headless with the game: the keys act at once, the readout stands over the
// game's picture until the game's next frame, and the game covers it for
// good once the countdown (35 polls) has ended.
TEST_F(WindowRun, GamePaintsUnderTheText) {
  const Result r =
      run("8.5 key N down\n"
          "8.5 key W down\n"
          "8.515 shot clock\n"  // drawn at 8.510, the game's next frame at 8.5167
          "8.6 key W up\n"
          "8.6 key N up\n"
          "10.5 shot covered\n",
          "--game --trace t.jsonl --card-latency 0", "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(slurp(dir / "t.jsonl")
                .find(R"({"t": 8510000, "thread": "VORMAIN_Thread", )"
                      R"("call": "scePowerSetCpuClockFrequency", "args": [266], "result": 0})"),
            std::string::npos);

  Picture clock, covered;
  ASSERT_TRUE(clock.load(dir / "shots/clock.png"));
  ASSERT_TRUE(covered.load(dir / "shots/covered.png"));
  EXPECT_EQ(clock.text_mismatches(48, 265, "266:133", 1), 0);
  EXPECT_EQ(clock.coloured(384, 258, 56, 7, 1), 56 * 7);  // the game's picture right above it
  EXPECT_GT(covered.coloured(384, 265, 56, 7, 1), 56 * 7 / 2);
  // The picture moves: the same line two seconds apart differs.
  int moved = 0;
  for (int x = 0; x < 480; ++x) moved += clock.at(x, 100) != covered.at(x, 100);
  EXPECT_GT(moved, 100);
}

#ifdef VORNAX_DESKTOP
// An X server of the test's own, on a display number it chooses itself.
class Xvfb {
 public:
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  static bool installed() {
    std::istringstream path(getenv("PATH") != nullptr ? getenv("PATH") : "");
    std::string folder;
    while (std::getline(path, folder, ':')) {
      if (access((folder + "/Xvfb").c_str(), X_OK) == 0) return true;
    }
    return false;
  }
  // The display's name, or "" when the server did not come up.
  std::string start() {
    int fds[2];
    if (pipe(fds) != 0) return "";
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // The server writes its number once it takes connections.
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&ready, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    return number.empty() ? "" : ":" + number;
  }

 private:
  pid_t pid_ = -1;
};

class WindowUnderXvfb : public WindowRun {
 protected:
  void SetUp() override {
    if (!Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb)";
    WindowRun::SetUp();
    const std::string display = server_.start();
    ASSERT_NE(display, "") << "Xvfb did not start";
    // SDL's video subsystem starts libdbus, whose allocations outlive
    // SDL_Quit and cannot be told apart by a suppression (libdbus has no
    // frame pointers): a sanitizer build checks leaks in the other runs.
    env_ = "-u WAYLAND_DISPLAY DISPLAY=" + display +
           " SDL_AUDIODRIVER=dummy ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\"";
  }

  Xvfb server_;
  std::string env_;
};

// Paced and with sound, as a person runs it: the keys travel through SDL's
// queue, so they act at the refresh after they were pressed (8.5167 s) and
// the module sees them at its poll of 8.560 s. Escape, pressed at 9.06 s,
// ends the run at the next refresh, whose picture shows the readout drawn
// at 9.060 s over the game's frame of 9.050 s.
TEST_F(WindowUnderXvfb, KeysReachTheModuleAndTheWindowShowsTheReadout) {
  const Result r = run(std::string(NOTE_TRIANGLE) + "9.06 key Escape down\n",
                       "--window --window-shot window.png --trace t.jsonl --card-latency 0", env_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Run ended at     9.067 s"), std::string::npos) << r.out;
  const std::string trace = slurp(dir / "t.jsonl");
  for (const char* call : {R"("call": "scePowerSetCpuClockFrequency", "args": [266])",
                           R"("call": "scePowerSetBusClockFrequency", "args": [133])"}) {
    EXPECT_NE(trace.find(std::string(R"({"t": 8560000, "thread": "VORMAIN_Thread", )") + call),
              std::string::npos)
        << call;
  }

  Picture window;
  ASSERT_TRUE(window.load(dir / "window.png"));
  ASSERT_EQ(window.width, 960);
  ASSERT_GT(window.height, 544);  // the status strip is under the picture
  EXPECT_EQ(window.text_mismatches(48, 265, "266:133", 2), 0);
  EXPECT_EQ(window.coloured(384, 258, 56, 7, 2), 56 * 7);
  EXPECT_GT(window.coloured(0, 0, 480, 256, 2), 480 * 256 * 9 / 10);
}

// X: the game quits and VORNAX unloads itself, and the window stays until
// the run's end.
TEST_F(WindowUnderXvfb, GameExitKeyUnloadsTheModule) {
  const Result r =
      run("9 key X down\n9.1 key X up\n",
          "--window --fast --until 9.5 --trace t.jsonl --card-latency 0", env_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Module unloaded: yes, at     9.083 s"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Run ended at     9.500 s"), std::string::npos) << r.out;
  // The key acts at the refresh of 9.0167 s; the game's last frame is the
  // one of 9.000 s, and when it wakes for the next one it has quit.
  const std::string trace = slurp(dir / "t.jsonl");
  const size_t last = trace.rfind(R"("thread": "stand-in game")");
  ASSERT_NE(last, std::string::npos);
  const size_t line = trace.rfind('\n', last);
  EXPECT_EQ(trace.substr(line + 1, 15), R"({"t": 9000000, )");
}
#endif  // VORNAX_DESKTOP

}  // namespace
