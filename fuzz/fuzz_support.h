// What the fuzz targets share: a freshly loaded console per input, calls
// into the control library from threads of either mode, and the checks run
// after every step. A broken check aborts with a message, which libFuzzer
// records as a crash together with the input that led to it.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/player_state.h"
#include "platform/services.h"
#include "player_invariants.h"
#include "sim/board.h"
#include "vornax.h"

namespace fuzz {

[[noreturn]] inline void fail(const std::string& step, const std::string& what) {
  std::fprintf(stderr, "vornax-fuzz: %s: %s\n", step.c_str(), what.c_str());
  std::abort();
}

// A fixture file's bytes, read once.
inline const std::vector<uint8_t>& fixture(const std::string& name) {
  static std::map<std::string, std::vector<uint8_t>> cache;
  auto it = cache.find(name);
  if (it == cache.end()) {
    std::ifstream in(std::string(VORNAX_SOURCE_DIR) + "/tests/fixtures/" + name, std::ios::binary);
    it = cache.emplace(name, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})).first;
  }
  return it->second;
}

class Harness {
 public:
  sim::Board board;

  Harness() { board.set_clock_seconds(1); }

  void load() {
    board.loader().load();
    board.run_for(sim::milliseconds(20));
    outside_ = std::make_unique<test::OutsideRecord>();
    check("load");
  }

  // Priorities of the callers: better than the player's 8 (a caller woken
  // in the middle of the player's console call runs before it goes on),
  // equal to it, and worse (the usual game thread).
  static constexpr int32_t CALLER_PRIORITIES[] = {6, 8, 32};

  // A control-library call from a thread of another module. Each mode and
  // priority has one caller thread that sleeps between calls: a thread per
  // call would cost most of the time in stack set-up and scans.
  int32_t call(sim::ThreadMode mode, int32_t priority, const std::function<int32_t()>& body,
               const char* step) {
    Caller& caller = callers_[{mode == sim::ThreadMode::USER, priority}];
    if (caller.id == 0) {
      caller.id = board.kernel().spawn(mode == sim::ThreadMode::USER ? "user caller" : "kernel caller",
                                         priority, mode, [&caller] {
                                           for (;;) {
                                             sceKernelSleepThread();
                                             caller.result = caller.body();
                                             caller.done = true;
                                           }
                                         });
      board.kernel().run_while([&] { return board.kernel().find(caller.id)->wait != sim::WaitKind::SLEEP; },
                                 board.now() + sim::seconds(1));
    }
    caller.body = body;
    caller.done = false;
    board.kernel().wakeup(caller.id);
    board.kernel().run_while([&] { return !caller.done; }, board.now() + sim::seconds(30));
    if (!caller.done) fail(step, "a library call did not return");
    check(step);
    return caller.result;
  }
  // A kernel-mode call, its priority taken in turn from the three.
  int32_t call(const std::function<int32_t()>& body, const char* step) {
    const int32_t priority = CALLER_PRIORITIES[turn_++ % std::size(CALLER_PRIORITIES)];
    return call(sim::ThreadMode::KERNEL, priority, body, step);
  }

  void run(sim::Ticks t, const char* step) {
    board.run_for(t);
    check(step);
  }

  void check(const std::string& step) {
    if (tracing_) {
      std::fprintf(stderr, "%10.3f s  %-28s active %d playing %d paused %d file %d count %d index %d running %d road %d\n",
                   sim::to_seconds(board.now()), step.c_str(), g_player.active, g_player.playing,
                   g_player.paused, g_player.file_handle, g_player.track_count, g_player.track_index,
                   g_player.running, g_player.teardown_road);
    }
    if (!board.faults().empty()) fail(step, board.faults().front());
    if (std::string broken = test::broken_invariant(g_player); !broken.empty()) fail(step, broken);
    if (outside_ && !outside_->unchanged()) fail(step, "module data outside the record changed");
    if (!board.display().guard_intact()) fail(step, "written outside the frame buffer");
    const bool in_flight = test::card_call_in_flight(board);
    if (board.card().open_folder_count() > (in_flight ? 1 : 0)) fail(step, "a folder left open");
    if (board.card().open_file_count() > 1) fail(step, "more than one file open");
    if (board.loader().unloaded()) {
      if (board.loader().module_code_running()) fail(step, "module code runs after the unload");
      return;
    }
    if (g_player.file_handle < 0 && g_player.file_released == 0 && !in_flight &&
        board.card().open_file_count() != 0) {
      fail(step, "a file open with no handle to it");
    }
  }

  // The end of every input: a stop leaves the player idle with its file
  // closed, and a shutdown (or, failing that, the system) unloads it.
  void finish() {
    if (board.loader().unloaded()) return;
    // Buttons still held would go on acting: Note + L at the automatic start
    // (8 s in) rightly starts the music again after a stop.
    board.controller().set_buttons(0);
    // The game's exit may unload the module during these steps; a call
    // into it after the unload is a fault of its own.
    for (int attempt = 0; attempt < 2 && !board.loader().unloaded(); ++attempt) {
      call([] { return player_stop(); }, "stop");
      run(sim::milliseconds(100), "after the stop");
    }
    if (board.loader().unloaded()) return;
    // A player thread the system ended (a failed unload after the game
    // exited) stays where it stood; only a live one must be idle.
    const sim::Thread* player = board.kernel().find(g_player.player_thread);
    const bool player_lives = player != nullptr && player->state != sim::ThreadState::DEAD;
    if (player_lives && !board.loader().unloaded()) {
      if (g_player.active != 0 || g_player.playing != 0) fail("stop", "the player is not idle");
      if (board.card().open_file_count() != 0) fail("stop", "a file stays open");
    }
    if (board.loader().unloaded()) return;
    call([] { return player_shutdown(); }, "shutdown");
    run(sim::milliseconds(200), "after the shutdown");
    if (!board.loader().unloaded()) {
      board.loader().stop();
      run(sim::milliseconds(100), "system stop");
    }
    if (!board.loader().unloaded()) fail("end", "the module did not unload");
  }

 private:
  struct Caller {
    int32_t id = 0;
    std::function<int32_t()> body;
    int32_t result = 0;
    bool done = false;
  };

  // VORNAX_FUZZ_TRACE=1 prints every step, to follow a crashing input.
  bool tracing_ = std::getenv("VORNAX_FUZZ_TRACE") != nullptr;
  std::unique_ptr<test::OutsideRecord> outside_;
  std::map<std::pair<bool, int32_t>, Caller> callers_;  // by (user mode, priority)
  size_t turn_ = 0;
};

}  // namespace fuzz
