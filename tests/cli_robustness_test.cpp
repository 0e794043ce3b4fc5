// vornax-sim as a program under strain: any number of calls, long runs,
// full disks, hostile bytes and scenarios too large or endless. Each run
// ends with its contract kept: 0 completed, 2 a usage or output error with
// a message, outputs complete when it says 0.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <string>

#include "process_support.h"
#include "sim/cli/command.h"
#include "sim/cli/printable.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

using test::Result;
using test::slurp;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

// The largest resident size of any child process waited for so far, in KiB.
// A child counts from its fork, with the test's own pages, so the test
// keeps nothing large while it runs one.
int64_t children_peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss;
}

// Freed memory must not linger in AddressSanitizer's quarantine, or a
// sanitized run's resident size would grow with what it frees.
constexpr char SMALL_QUARANTINE[] = "ASAN_OPTIONS=${ASAN_OPTIONS:-}:quarantine_size_mb=1";

class CliRobustness : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::make_temp_dir("vornax-robust");
    fs::create_directories(dir / "card");
    write(dir / "card/tone.mp3", test::fixture("tone_1s_440.mp3"));
  }
  void TearDown() override { fs::remove_all(dir); }

  static void write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  Result run(const std::string& scenario, const std::string& options,
             const std::string& env = "") {
    std::ofstream(dir / "test.scenario", std::ios::binary) << scenario;
    return test::run_vornax_sim(dir, "--ms0 card --script test.scenario " + options, env);
  }

  // vornax-sim with its standard streams as `redirects` says (a pipe in, a
  // full device out), which the usual helper does not let one choose.
  Result run_shell(const std::string& before, const std::string& args,
                   const std::string& redirects) {
    const std::string command = "cd '" + dir.string() + "' && " + before + " " VORNAX_RUN_PREFIX
                                " '" VORNAX_BINARY_DIR "/vornax-sim' " + args + " " + redirects;
    const int raw = std::system(command.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.err = slurp(dir / "err.txt");
    r.out = slurp(dir / "out.txt");
    return r;
  }

  // vornax-sim writing its standard output into a pipe whose reader has gone,
  // as `| head -1` leaves it once head has its line, with SIGPIPE as a shell
  // leaves it. Standard error goes to err.txt.
  Result run_into_closed_pipe(const std::string& args) {
    const std::string command = "cd '" + dir.string() + "' && exec " VORNAX_RUN_PREFIX
                                " '" VORNAX_BINARY_DIR "/vornax-sim' " + args + " 2>err.txt";
    int ends[2];
    if (pipe(ends) != 0) {
      ADD_FAILURE() << "no pipe";
      return {};
    }
    close(ends[0]);
    const pid_t child = fork();
    if (child == 0) {
      signal(SIGPIPE, SIG_DFL);
      dup2(ends[1], STDOUT_FILENO);
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ends[1]);
    int raw = 0;
    Result r;
    if (child < 0 || waitpid(child, &raw, 0) != child) return r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;  // -1: killed by a signal
    r.err = slurp(dir / "err.txt");
    return r;
  }

  fs::path dir;
};

bool only_printable_lines(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c != '\n' && (byte < 0x20 || byte >= 0x7F)) return false;
  }
  return true;
}

// Each call's strings and cells were carved from 1 MiB of user memory that
// was never given back, so a run stopped after about a thousand calls of a
// long path. Now every call gives its memory back; the summary lists the
// first thousand calls and counts the rest.
TEST_F(CliRobustness, AnyNumberOfCallsComplete) {
  const std::string path = "ms0:/" + std::string(1000, 'p') + ".mp3";  // refused: too long
  std::string scenario;
  constexpr int CALLS = 1500;  // 1.5 MB of strings
  for (int i = 0; i < CALLS; ++i) {
    scenario += "1 call player_play_file \"" + path + "\" 1 0\n";
  }
  scenario += "1.5 call player_get_status\n";
  const Result r = run(scenario, "--quiet");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Library calls: 1501\n"), std::string::npos);
  EXPECT_NE(r.out.find("  ... and 501 more (a --trace file records them all)\n"),
            std::string::npos);
  EXPECT_EQ(r.out.find("player_get_status"), std::string::npos);  // not among the first thousand
}

// Every output that fails to be written ends the run with status 2 and a
// message naming it: the trace, the WAV, a shot and the summary itself, on
// a device that is always full.
TEST_F(CliRobustness, EveryOutputErrorEndsTheRunWithStatus2) {
  struct Case {
    const char* name;
    const char* options;
    bool stdout_full;
    const char* message;
  };
  const Case cases[] = {
      {"trace", "--trace /dev/full", false, "/dev/full: writing the trace failed"},
      {"WAV", "--wav /dev/full", false, "/dev/full: writing the WAV file failed"},
      {"shot", "--shots pictures", false, "test.scenario:2: cannot write pictures/full.png"},
      {"summary", "", true, "writing to standard output failed"},
  };
  fs::create_directories(dir / "pictures");
  fs::create_symlink("/dev/full", dir / "pictures/full.png");
  std::ofstream(dir / "test.scenario") << "0.5 call player_play_file \"ms0:/tone.mp3\" 2 0\n"
                                          "9 shot full\n"
                                          "20 end\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string args = std::string("--ms0 card --script test.scenario --quiet ") + c.options;
    const Result r =
        run_shell("", args, c.stdout_full ? ">/dev/full 2>err.txt" : ">out.txt 2>err.txt");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// Standard output whose reader has gone (`| head -1`) is a failed output
// like a full disk: status 2 and a message, where SIGPIPE used to end the
// process silently with a WAV whose header counted no frames and a trace
// cut off. The WAV and the trace are closed whole, whether the run ends at
// the first line it prints or prints only its summary at the end.
TEST_F(CliRobustness, StandardOutputWithoutAReaderIsAFailedOutput) {
  std::ofstream(dir / "test.scenario") << "0.5 call player_play_file \"ms0:/tone.mp3\" 2 0\n"
                                          "3 end\n";
  for (const char* quiet : {"", "--quiet"}) {
    SCOPED_TRACE(quiet);
    const Result r = run_into_closed_pipe(
        std::string("--ms0 card --script test.scenario --wav run.wav --trace run.jsonl ") + quiet);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("writing to standard output failed"), std::string::npos) << r.err;

    const std::string wav = slurp(dir / "run.wav");
    ASSERT_GE(wav.size(), 44u);
    uint32_t riff = 0, data = 0;
    std::memcpy(&riff, &wav[4], 4);
    std::memcpy(&data, &wav[40], 4);
    EXPECT_EQ(riff, wav.size() - 8);
    EXPECT_EQ(data, wav.size() - 44);
    EXPECT_GT(data, 0u);

    const std::string trace = slurp(dir / "run.jsonl");
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), '\n');
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) ASSERT_EQ(line.back(), '}') << line;
  }
  for (const char* args : {"--help", "--version"}) {
    SCOPED_TRACE(args);
    const Result r = run_into_closed_pipe(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("writing to standard output failed"), std::string::npos) << r.err;
  }
}

// A line is read into at most 4096 bytes: a longer one is a usage error
// naming its place, even in input without an end, and a file that is one
// long line is not taken into memory.
TEST_F(CliRobustness, LongLinesAreUsageErrors) {
  struct Case {
    const char* name;
    std::string scenario;  // empty: the script is /dev/zero
    int status;
    std::string message;
  };
  const std::string longest_comment = "#" + std::string(4095, 'c');
  const Case cases[] = {
      {"4096 bytes", "0.1 hold none\n" + longest_comment + "\n1 end\n", 0, ""},
      {"4097 bytes", "0.1 hold none\n" + longest_comment + "c\n1 end\n", 2,
       "test.scenario:2: the line is longer than 4096 bytes"},
      {"no newline at all", std::string(3 << 20, 'x'), 2,
       "test.scenario:1: the line is longer than 4096 bytes"},
      {"/dev/zero", "", 2, "/dev/zero:1: the line is longer than 4096 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r =
        c.scenario.empty()
            ? test::run_vornax_sim(dir, "--ms0 card --script /dev/zero --quiet")
            : run(c.scenario, "--quiet");
    EXPECT_EQ(r.status, c.status) << r.err;
    if (!c.message.empty()) {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
  }
}

// Input that cannot be read twice (a pipe) is checked as the run goes: a
// mistake ends the run there with status 2, after what came before it ran.
TEST_F(CliRobustness, PipedScenarioIsCheckedAsItRuns) {
  std::ofstream(dir / "good.scenario") << "0.5 call player_get_status\n1 end\n";
  Result r = run_shell("cat good.scenario |", "--ms0 card --script /dev/stdin --quiet",
                       ">out.txt 2>err.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Run ended at     1.000 s"), std::string::npos) << r.out;

  std::ofstream(dir / "bad.scenario") << "0.5 call player_get_status\n1 jump\n";
  r = run_shell("cat bad.scenario |", "--ms0 card --script /dev/stdin --quiet",
                ">out.txt 2>err.txt");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("/dev/stdin:2: unknown verb 'jump'"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Library calls: 1\n"), std::string::npos) << r.out;
}

// Memory stays flat however long the run or the scenario: a run ten times
// as long (with the WAV written) or a scenario a hundred thousand lines
// longer peaks within a few MiB of the short one. Before, the audio device
// kept every block played (about 100 MiB more for the ten minutes) and the
// scenario was held whole, parsed (tens of MiB).
TEST_F(CliRobustness, MemoryStaysFlatOverLongRunsAndScenarios) {
  if (std::string(VORNAX_RUN_PREFIX).size() > 0) GTEST_SKIP() << "the emulator's own memory varies";
  constexpr int64_t SLACK_KIB = 6 * 1024;
  // After the automatic start at 8 s, which would end it.
  const std::string play = "9 call player_play_file \"ms0:/tone.mp3\" 2 0\n";
  ASSERT_EQ(run(play, "--quiet --wav /dev/null --until 60", SMALL_QUARANTINE).status, 0);
  const int64_t one_minute = children_peak_kib();
  ASSERT_EQ(run(play, "--quiet --wav /dev/null --until 600", SMALL_QUARANTINE).status, 0);
  EXPECT_LT(children_peak_kib() - one_minute, SLACK_KIB);

  {
    // Written as a stream: the test's own memory is what a child starts
    // with, so it must not hold the scenario either.
    std::ofstream lines(dir / "long.scenario");
    lines << play;
    for (int i = 0; i < 100000; ++i) {
      lines << "10 hold none  # a line of about a hundred bytes ........................\n";
    }
  }
  ASSERT_EQ(test::run_vornax_sim(dir, "--ms0 card --script long.scenario --quiet --until 60",
                                 SMALL_QUARANTINE)
                .status,
            0);
  EXPECT_LT(children_peak_kib() - one_minute, SLACK_KIB);
}

// Card file names and scenario bytes reach the terminal with every byte
// outside printable ASCII as \xNN: no escape sequence, newline or stray
// byte is echoed raw, in the summary, the running notes or a message.
TEST_F(CliRobustness, OutsideBytesAreShownEscaped) {
  fs::create_directories(dir / "card/PSP/MUSIC");
  write(dir / "card/PSP/MUSIC/\x1b[2J\nx\xff.mp3", test::fixture("tone_1s_440.mp3"));
  write(dir / "card/\x1b]0;t\x07.mp3", test::fixture("tone_1s_440.mp3"));
  struct Case {
    const char* name;
    std::string scenario;
    int status;
    const char* shown;  // in the output or the messages
  };
  const Case cases[] = {
      {"card name in the summary", "9 tap NOTE+L\n10 end\n", 0,
       "ms0:/PSP/MUSIC/\\x1b[2J\\x0ax\\xff.mp3"},
      {"scenario bytes in a note",
       "1 fault read-error \"ms0:/\x1b]0;t\x07.mp3\" 5\n2 end\n", 0,
       "fault read-error \"ms0:/\\x1b]0;t\\x07.mp3\" 5"},
      {"scenario bytes in a message", "1 jump\x1b[31m\x01\n", 2,
       "test.scenario:1: unknown verb 'jump\\x1b[31m\\x01'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = run(c.scenario, "");
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE((r.out + r.err).find(c.shown), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(only_printable_lines(r.out)) << r.out;
    EXPECT_TRUE(only_printable_lines(r.err)) << r.err;
  }
  EXPECT_EQ(cli::printable(std::string("a~ \\\x7f\x80\0z", 8)), "a~ \\\\x7f\\x80\\x00z");
}

// Running out of memory ends the program with a message and status 2,
// wherever it happens, instead of an uncaught std::bad_alloc (status 134).
TEST(CliOutOfMemory, EndsWithStatus2AndAMessage) {
  if (SANITIZED) GTEST_SKIP() << "AddressSanitizer reports the allocation itself";
  EXPECT_EXIT(
      {
        const cli::OutOfMemoryExit exits;
        volatile size_t too_much = std::numeric_limits<size_t>::max() - 4096;
        void* volatile p = ::operator new(too_much);
        ::operator delete(p);
      },
      ::testing::ExitedWithCode(2), "vornax-sim: out of memory");
}

}  // namespace
