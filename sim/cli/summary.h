// What a run reports: the running notes (library calls as they return) and
// the summary printed at the end, gathered from the trace as it is written.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/loader/module_view.h"

namespace cli {

class RunLog {
 public:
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

 private:
  std::vector<Opened> opened_;
  std::vector<Call> calls_;
};

// "  12.345 s" for a time in microseconds.
std::string format_time(int64_t t_us);

struct Outputs {
  std::string wav, trace;
  std::vector<std::string> shots;
};

void print_summary(std::ostream& out, sim::Board& console, const RunLog& log, sim::Ticks end,
                   const Outputs& outputs);

}  // namespace cli
