// What a run reports: the running notes (library calls as they return) and
// the summary printed at the end, gathered from the trace as it is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/loader/module_view.h"

namespace cli {

// Each list keeps its first LISTED entries and counts the others (the trace
// has them all), so a run of any length, with any number of calls, keeps
// the same memory.
class RunLog {
 public:
  static constexpr size_t LISTED = 1000;

  // Called for every trace record.
  void observe(const sim::TraceRecord& record);

  struct Opened {
    int64_t t_us;
    std::string path;
  };
  struct Call {
    int64_t t_us;
    std::string text;  // "player_set_volume(60) = 0"
  };
  const std::vector<Opened>& opened() const { return opened_; }
  const std::vector<Call>& calls() const { return calls_; }
  int64_t opened_count() const { return opened_count_; }
  int64_t calls_count() const { return calls_count_; }
  // The latest of each; empty before the first.
  const Opened& last_opened() const { return last_opened_; }
  const Call& last_call() const { return last_call_; }

 private:
  std::vector<Opened> opened_;
  std::vector<Call> calls_;
  int64_t opened_count_ = 0;
  int64_t calls_count_ = 0;
  Opened last_opened_{};
  Call last_call_{};
};

// "  12.345 s" for a time in microseconds.
std::string format_time(int64_t t_us);

struct Outputs {
  std::string wav, trace;
  std::vector<std::string> shots;
};

void print_summary(std::ostream& out, sim::Board& board, const RunLog& log, sim::Ticks end,
                   const Outputs& outputs);

}  // namespace cli
