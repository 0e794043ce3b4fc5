// vornax-sim run as a process, on small scenarios and a card folder of its
// own: exit codes, usage errors, the trace, the WAV and the screenshots.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "process_support.h"
#include "sim/display/png_writer.h"
#include "sim/errors.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

using test::Result;
using test::slurp;

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::make_temp_dir("vornax-cli");
    fs::create_directories(dir / "card");
    const auto tone = test::fixture("tone_1s_440.mp3");
    std::ofstream(dir / "card/tone.mp3", std::ios::binary)
        .write(reinterpret_cast<const char*>(tone.data()),
               static_cast<std::streamsize>(tone.size()));
  }
  void TearDown() override { fs::remove_all(dir); }

  // Writes the scenario and runs vornax-sim on it in the temp folder.
  Result run(const std::string& scenario, const std::string& options = "",
             const std::string& env = "") {
    std::ofstream(dir / "test.scenario") << scenario;
    return run_raw("--ms0 card --script test.scenario " + options, env);
  }
  Result run_raw(const std::string& args, const std::string& env = "") {
    return test::run_vornax_sim(dir, args, env);
  }

  // The WAV's samples, interleaved stereo, after checking its format.
  std::vector<int16_t> wav_samples(const fs::path& path) {
    const std::string bytes = slurp(path);
    EXPECT_GE(bytes.size(), 44u);
    if (bytes.size() < 44) return {};
    uint16_t channels, bits;
    uint32_t rate, data;
    std::memcpy(&channels, &bytes[22], 2);
    std::memcpy(&rate, &bytes[24], 4);
    std::memcpy(&bits, &bytes[34], 2);
    std::memcpy(&data, &bytes[40], 4);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 44100u);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(data, bytes.size() - 44);
    std::vector<int16_t> samples((bytes.size() - 44) / 2);
    std::memcpy(samples.data(), &bytes[44], samples.size() * 2);
    return samples;
  }

  fs::path dir;
};

TEST_F(Cli, HelpAndVersionExitZero) {
  Result help = run_raw("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: vornax-sim"), std::string::npos);
  EXPECT_NE(help.out.find("--until SECONDS"), std::string::npos);
  Result version = run_raw("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "vornax-sim 1.1\n");
}

// Every usage error exits 2 before the run, naming the file and line.
TEST_F(Cli, UsageErrorsNameTheirPlace) {
  struct Case {
    const char* scenario;  // null: no scenario file
    const char* args;
    const char* message;
  };
  const Case cases[] = {
      {nullptr, "--ms0 card --bogus", "unknown option '--bogus'"},
      {nullptr, "--ms0 card --until", "--until needs a value"},
      {nullptr, "--ms0 card --until soon", "--until needs seconds"},
      {nullptr, "--ms0 no-such-card", "no-such-card: the card folder does not exist"},
      {nullptr, "--ms0 card --script missing.scenario", "missing.scenario: cannot read"},
      {"# fine\n\n1 jump\n", "", "test.scenario:3: unknown verb 'jump'"},
      {"later hold none\n", "", "test.scenario:1: 'later' is not a time"},
      {"2 end\n1 end\n", "", "test.scenario:2: time 1 is before"},
      {"1 hold\n", "", "test.scenario:1: usage: TIME hold BUTTONS"},
      {"1 hold NOTE+X\n", "", "test.scenario:1: 'NOTE+X' is not a button word"},
      {"1 tap L 0\n", "", "test.scenario:1: '0' is not a length"},
      {"1 call player_fly\n", "", "test.scenario:1: 'player_fly' is not a function"},
      {"1 call player_set_volume\n", "",
       "test.scenario:1: player_set_volume takes 1 argument, 0 given"},
      {"1 call player_play_file 5 1 0\n", "", "argument 1 of player_play_file must be a string"},
      {"1 call player_play_file \"a.mp3 1 0\n", "", "test.scenario:1: unclosed string"},
      {"1 call priority=0 player_stop\n", "", "test.scenario:1: 'priority=0': a call's thread"},
      {"1 call mode=super player_stop\n", "", "'mode=super': a call's thread is chosen with"},
      {nullptr, "--ms0 card --card-latency 2,10", "--card-latency needs 0 or CALL_US,OPEN_US,BYTE_NS"},
      {"1 fault audio-busy 8\n", "", "test.scenario:1: audio-busy needs a channel from 0 to 7"},
      {"1 fault melt\n", "", "test.scenario:1: fault must be one of"},
      {"1 shot ../x\n", "", "test.scenario:1: '../x' is not a plain file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Result r;
    if (c.scenario != nullptr) {
      r = run(c.scenario, c.args);
    } else {
      r = run_raw(c.args);
    }
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");  // nothing ran
  }
}

// Two outputs on one file, however it is spelled, leave it neither; an
// output on the scenario destroys it. Both are usage errors: nothing runs,
// and a file that exists is left as it was.
TEST_F(Cli, OutputsOnOneFileAreUsageErrors) {
  std::ofstream(dir / "test.scenario") << "1 end\n";
  std::ofstream(dir / "kept.txt") << "kept\n";
  fs::create_directories(dir / "sub");
  fs::create_symlink("kept.txt", dir / "link.txt");
  fs::create_hard_link(dir / "kept.txt", dir / "hard.txt");
  struct Case {
    const char* args;
    const char* message;
  };
  const Case cases[] = {
      {"--wav out.wav --trace out.wav", "--wav and --trace name the same file 'out.wav'"},
      {"--wav out.wav --trace ./out.wav", "--wav and --trace name the same file './out.wav'"},
      {"--wav sub/../new/out.wav --trace ./new//out.wav", "--wav and --trace name the same file"},
      {"--wav link.txt --trace kept.txt", "--wav and --trace name the same file 'kept.txt'"},
      {"--wav kept.txt --trace sub/../hard.txt", "--wav and --trace name the same file"},
      {"--trace ./test.scenario", "--script and --trace name the same file './test.scenario'"},
      {"--window --fast --window-shot shot.png --trace shot.png",
       "--trace and --window-shot name the same file 'shot.png'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = run_raw(std::string("--ms0 card --script test.scenario --quiet ") + c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(slurp(dir / "kept.txt") == "kept\n") << "kept.txt was written";
    EXPECT_TRUE(slurp(dir / "test.scenario") == "1 end\n") << "the scenario was written";
    EXPECT_FALSE(fs::exists(dir / "out.wav") || fs::exists(dir / "new"));
  }
}

// The library call plays the tone: it is in the WAV where virtual time put
// it, and in the trace and the summary.
TEST_F(Cli, PlayedFileIsHeardTracedAndSummed) {
  Result r =
      run("0.5 call player_play_file \"ms0:/tone.mp3\" 1 0  # once\n"
          "1 call priority=6 mode=kernel player_get_status\n"
          "3 end\n",
          "--quiet --wav out/run.wav --trace out/trace.jsonl");
  ASSERT_EQ(r.status, 0) << r.err;

  const std::vector<int16_t> wav = wav_samples(dir / "out/run.wav");
  ASSERT_EQ(wav.size(), 3u * 44100 * 2);
  size_t first_sound = wav.size();
  for (size_t i = 0; i < wav.size(); ++i) {
    if (wav[i] != 0) {
      first_sound = i / 2;
      break;
    }
  }
  EXPECT_GE(first_sound, 22050u);          // silence until the call
  EXPECT_LT(first_sound, 22050u + 2048u);  // then the first blocks
  // 440 Hz: 2 * 440 zero crossings a second on the left channel, measured
  // over 0.5 s well inside the tone.
  int crossings = 0;
  for (size_t frame = 30000; frame < 30000 + 22050; ++frame) {
    if ((wav[2 * frame] >= 0) != (wav[2 * frame + 2] >= 0)) ++crossings;
  }
  EXPECT_NEAR(crossings, 440, 4);

  const std::string trace = slurp(dir / "out/trace.jsonl");
  const std::string expected[] = {
      R"({"t": 500000, "script": "call", "args": ["player_play_file", "ms0:/tone.mp3", 1, 0]})",
      // The result is the resume's: the player thread was not suspended.
      R"({"t": 500000, "thread": "user caller", "api": "player_play_file", )"
      R"("args": ["ms0:/tone.mp3", 1, 0], "result": )" +
          std::to_string(sim::ERROR_NOT_SUSPENDED) + R"(, "out": {}})",
      R"("call": "sceIoOpen", "args": ["ms0:/tone.mp3", 1, 511], "result": 3})",
      R"({"t": 1000000, "thread": "kernel caller", "api": "player_get_status", "args": [], "result": 2, )",
  };
  for (const std::string& e : expected) EXPECT_NE(trace.find(e), std::string::npos) << e;
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    ASSERT_TRUE(line.rfind("{\"t\": ", 0) == 0 && line.back() == '}') << line;
  }

  EXPECT_NE(r.out.find("Files opened: 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("0.500 s  ms0:/tone.mp3"), std::string::npos);
  EXPECT_NE(r.out.find("Module unloaded: no"), std::string::npos);
  EXPECT_NE(r.out.find("Faults: none"), std::string::npos);
}

// The run ends at `end`, at --until or at the module's own unload, whichever
// is first, else at the last line; the WAV covers exactly that time.
TEST_F(Cli, RunEndsAtTheFirstEnd) {
  struct Case {
    const char* name;
    const char* scenario;
    const char* options;
    size_t frames;
  };
  const Case cases[] = {
      {"end line", "0.2 hold L\n1.5 end\n2.5 hold none\n", "", 66150},
      {"last line", "0.2 hold L\n2.5 hold none\n", "", 110250},
      {"until before end", "0.2 hold L\n1.5 end\n", "--until 1.25", 55125},
      {"end before until", "0.2 hold L\n1.5 end\n", "--until 9", 66150},
      // The unload comes one audio block (1024 frames) after the shutdown:
      // the module waits that long for its caller to have left its code.
      {"unload", "0.5 call player_shutdown\n9 end\n", "", 22050 + 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = run(c.scenario, std::string("--quiet --wav run.wav ") + c.options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(wav_samples(dir / "run.wav").size(), c.frames * 2);
  }
  Result unload = run("0.5 call player_shutdown\n9 end\n", "--quiet --trace t.jsonl");
  EXPECT_NE(unload.out.find("Module unloaded: yes, at     0.523 s"), std::string::npos)
      << unload.out;
  EXPECT_NE(slurp(dir / "t.jsonl").find(R"({"t": 523219, "event": "unload"})"), std::string::npos);
}

// A card that is out is the module's problem, not a fault: it gets a
// negative result, nothing plays, and the run completes.
TEST_F(Cli, RefusedOpenIsNoFault) {
  Result r =
      run("0.2 fault remove-card\n"
          "0.5 call player_play_file \"ms0:/tone.mp3\" 1 0\n"
          "2 end\n",
          "--quiet --wav run.wav");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Files opened: 0\n"), std::string::npos) << r.out;
  for (int16_t s : wav_samples(dir / "run.wav")) ASSERT_EQ(s, 0);
}

// Note + Square shows "RAND" at column 43 of line 265, white on black.
TEST_F(Cli, ShotShowsTheOverlay) {
  Result r = run("8.5 tap NOTE+SQUARE\n8.7 shot order\n", "--quiet --shots pictures");
  ASSERT_EQ(r.status, 0) << r.err;
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(sim::read_png_rgb(dir / "pictures/order.png", width, height, rgb));
  ASSERT_EQ(width, 480);
  ASSERT_EQ(height, 272);
  // Rows 0 to 6 of R, A, N, D: the leftmost pixel is bit 7.
  const uint8_t glyphs[4][7] = {{0xF0, 0x88, 0x88, 0xF0, 0xA0, 0x90, 0x88},
                                {0x20, 0x50, 0x88, 0x88, 0xF8, 0x88, 0x88},
                                {0x88, 0xC8, 0xC8, 0xA8, 0x98, 0x98, 0x88},
                                {0xE0, 0x50, 0x48, 0x48, 0x48, 0x50, 0xE0}};
  int white = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      bool lit = false;
      if (y >= 265 && y < 272 && x >= 344 && x < 376) {
        const int k = x - 344;
        lit = (glyphs[k / 8][y - 265] >> (7 - k % 8) & 1) != 0;
      }
      const uint8_t expected = lit ? 0xFF : 0;
      ASSERT_TRUE(p[0] == expected && p[1] == expected && p[2] == expected) << x << "," << y;
      white += lit;
    }
  }
  EXPECT_GT(white, 50);
}

#ifdef VORNAX_DESKTOP
// Live audio through SDL's dummy driver: the run goes on to its end.
TEST_F(Cli, PlayWithoutARealDevice) {
  Result r = run("0.5 call player_play_file \"ms0:/tone.mp3\" 1 0\n", "--play --until 2 --quiet",
                 "SDL_AUDIODRIVER=dummy");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Run ended at     2.000 s"), std::string::npos) << r.out;
}
#endif

}  // namespace
