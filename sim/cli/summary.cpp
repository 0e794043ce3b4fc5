#include "sim/cli/summary.h"

#include <cstdio>

namespace cli {

void RunLog::observe(const sim::TraceRecord& r) {
  switch (r.kind) {
    case sim::TraceRecord::CALL:
      if (r.name == "sceIoOpen" && r.result >= 0 && !r.args.empty()) {
        opened_.push_back({r.t_us, r.args[0].text});
      }
      break;
    case sim::TraceRecord::API: {
      std::string text = r.name + "(";
      for (size_t i = 0; i < r.args.size(); ++i) text += (i > 0 ? ", " : "") + r.args[i].json();
      text += ") = " + std::to_string(r.result);
      if (!r.out_json.empty()) text += " " + r.out_json;
      calls_.push_back({r.t_us, std::move(text)});
      break;
    }
    case sim::TraceRecord::SCRIPT:
    case sim::TraceRecord::EVENT:
    case sim::TraceRecord::SWITCH:
      break;
  }
}

std::string format_time(int64_t t_us) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%10.3f s", static_cast<double>(t_us) / 1e6);
  return buf;
}

void print_summary(std::ostream& out, sim::Board& console, const RunLog& log, sim::Ticks end,
                   const Outputs& outputs) {
  out << "Run ended at" << format_time(sim::to_microseconds(end)) << " of virtual time\n";

  out << "Files opened: " << log.opened().size() << "\n";
  for (const auto& f : log.opened()) out << "  " << format_time(f.t_us) << "  " << f.path << "\n";

  out << "Library calls: " << log.calls().size() << "\n";
  for (const auto& c : log.calls()) out << "  " << format_time(c.t_us) << "  " << c.text << "\n";

  const int32_t status = sim::view_module(console).status;
  out << "Final status: " << sim::status_name(status) << " (" << status << ")"
      << (console.loader().unloaded() ? ", as the state record held it at the unload" : "") << "\n";

  out << "Clock changes: " << console.power().clock_changes().size() << "\n";
  for (const sim::ClockChange& c : console.power().clock_changes()) {
    out << "  " << format_time(sim::to_microseconds(c.when)) << "  "
        << (c.cpu_mhz != 0 ? "CPU " + std::to_string(c.cpu_mhz)
                           : "bus " + std::to_string(c.bus_mhz))
        << " MHz\n";
  }

  int underruns = 0;
  for (int channel = 0; channel < sim::AUDIO_CHANNELS; ++channel) {
    underruns += console.audio().underruns(channel);
  }
  out << "Underruns: " << underruns << "\n";

  out << "Module unloaded: ";
  if (console.loader().unloaded()) {
    out << "yes, at" << format_time(sim::to_microseconds(console.loader().unload_time())) << "\n";
  } else {
    out << "no\n";
  }

  out << "Faults: " << (console.faults().empty() ? "none" : std::to_string(console.faults().size()))
      << "\n";
  for (const std::string& f : console.faults()) out << "  " << f << "\n";

  if (!outputs.wav.empty()) out << "WAV: " << outputs.wav << "\n";
  if (!outputs.trace.empty()) out << "Trace: " << outputs.trace << "\n";
  for (const std::string& s : outputs.shots) out << "Shot: " << s << "\n";
}

}  // namespace cli
