/*
 * RunLog keeps what the end-of-run report needs from the trace records it is fed: each successful
 * sceIoOpen path and each library call rendered as text, both capped in memory but counted in
 * full. print_summary then writes the report in a fixed order. It combines those lists with state
 * read straight from the board: final module status, clock changes, audio underruns, unload time,
 * faults and the output file names. The board is read at print time, so print_summary belongs
 * after the run has ended.
 */
#include "sim/cli/summary.h"

#include <cstdio>

#include "sim/cli/printable.h"

namespace cli {

void RunLog::observe(const sim::TraceRecord& r) {
  switch (r.kind) {
    case sim::TraceRecord::CALL:
      // Only opens that succeeded (result not negative) and carry at least one argument count; the
      // path is taken from the first argument's text.
      if (r.name == "sceIoOpen" && r.result >= 0 && !r.args.empty()) {
        last_opened_ = {r.t_us, r.args[0].text};
        // last_opened_ is replaced on every open, but the list stops growing at LISTED; the count
        // keeps rising, and more() reports the difference.
        if (++opened_count_ <= static_cast<int64_t>(LISTED)) opened_.push_back(last_opened_);
      }
      break;
    case sim::TraceRecord::API: {
      // Builds e.g. "player_set_volume(60) = 0", with each argument in its JSON form and the
      // output JSON, when present, appended after a space.
      std::string text = r.name + "(";
      for (size_t i = 0; i < r.args.size(); ++i) text += (i > 0 ? ", " : "") + r.args[i].json();
      text += ") = " + std::to_string(r.result);
      if (!r.out_json.empty()) text += " " + r.out_json;
      last_call_ = {r.t_us, std::move(text)};
      if (++calls_count_ <= static_cast<int64_t>(LISTED)) calls_.push_back(last_call_);
      break;
    }
    // These kinds leave the log untouched.
    case sim::TraceRecord::SCRIPT:
    case sim::TraceRecord::EVENT:
    case sim::TraceRecord::SWITCH:
      break;
  }
}

namespace {

// The line under a list that kept only its first entries.
void more(std::ostream& out, int64_t count, size_t listed) {
  // With 1500 opens and 1000 listed, this prints "... and 500 more"; at or under the cap it prints
  // nothing.
  if (count > static_cast<int64_t>(listed)) {
    out << "  ... and " << count - static_cast<int64_t>(listed)
        << " more (a --trace file records them all)\n";
  }
}

}  // namespace

std::string format_time(int64_t t_us) {
  char buf[32];
  // Microseconds to seconds in a 10-wide field with three decimals: 12345678 becomes "    12.346
  // s".
  std::snprintf(buf, sizeof buf, "%10.3f s", static_cast<double>(t_us) / 1e6);
  return buf;
}

void print_summary(std::ostream& out, sim::Board& board, const RunLog& log, sim::Ticks end,
                   const Outputs& outputs) {
  out << "Run ended at" << format_time(sim::to_microseconds(end)) << " of virtual time\n";

  // Names on the card may hold any byte: shown escaped.
  out << "Files opened: " << log.opened_count() << "\n";
  for (const auto& f : log.opened()) {
    out << "  " << format_time(f.t_us) << "  " << printable(f.path) << "\n";
  }
  more(out, log.opened_count(), log.opened().size());

  out << "Library calls: " << log.calls_count() << "\n";
  for (const auto& c : log.calls()) {
    out << "  " << format_time(c.t_us) << "  " << printable(c.text) << "\n";
  }
  more(out, log.calls_count(), log.calls().size());

  // After an unload the status is whatever the module's state record held at that moment, so the
  // line says so.
  const int32_t status = sim::view_module(board).status;
  out << "Final status: " << sim::status_name(status) << " (" << status << ")"
      << (board.loader().unloaded() ? ", as the state record held it at the unload" : "") << "\n";

  out << "Clock changes: " << board.power().clock_changes().size() << "\n";
  for (const sim::ClockChange& c : board.power().clock_changes()) {
    out << "  " << format_time(sim::to_microseconds(c.when)) << "  "
        << (c.cpu_mhz != 0 ? "CPU " + std::to_string(c.cpu_mhz)
                           : "bus " + std::to_string(c.bus_mhz))
        << " MHz\n";
  }

  int underruns = 0;
  // Underruns are summed over every audio channel into one number.
  for (int channel = 0; channel < sim::AUDIO_CHANNELS; ++channel) {
    underruns += board.audio().underruns(channel);
  }
  out << "Underruns: " << underruns << "\n";

  out << "Module unloaded: ";
  if (board.loader().unloaded()) {
    out << "yes, at" << format_time(sim::to_microseconds(board.loader().unload_time())) << "\n";
  } else {
    out << "no\n";
  }

  // An empty fault list prints "none" rather than 0.
  out << "Faults: " << (board.faults().empty() ? "none" : std::to_string(board.faults().size()))
      << "\n";
  for (const std::string& f : board.faults()) out << "  " << printable(f) << "\n";

  if (!outputs.wav.empty()) out << "WAV: " << printable(outputs.wav) << "\n";
  if (!outputs.trace.empty()) out << "Trace: " << printable(outputs.trace) << "\n";
  for (const std::string& s : outputs.shots) out << "Shot: " << printable(s) << "\n";
}

}  // namespace cli
