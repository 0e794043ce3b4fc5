// The trace: every console call the module makes, with its virtual time,
// calling thread, arguments and result, and the simulator's own events
// (scenario lines, control-library calls, the unload, thread switches when
// asked). Tests read the records; the command line writes them as JSON lines.
// Nothing in a record depends on the host (no raw addresses), so the same
// run gives the same trace byte for byte.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace sim {

struct TraceValue {
  enum Kind { NUMBER, STRING, NONE } kind = NONE;
  int64_t number = 0;
  std::string text;

  TraceValue() = default;
  TraceValue(int64_t n) : kind(NUMBER), number(n) {}           // NOLINT: implicit on purpose
  TraceValue(int32_t n) : kind(NUMBER), number(n) {}           // NOLINT
  TraceValue(uint32_t n) : kind(NUMBER), number(n) {}          // NOLINT
  TraceValue(std::string s) : kind(STRING), text(std::move(s)) {}  // NOLINT
  TraceValue(const char* s) : kind(STRING), text(s) {}         // NOLINT

  std::string json() const;
};

struct TraceRecord {
  enum Kind { CALL, SCRIPT, API, EVENT, SWITCH } kind = CALL;
  int64_t t_us = 0;
  std::string thread;  // calling thread (CALL, API, SWITCH)
  std::string name;    // console call, scenario verb, library function or event
  std::vector<TraceValue> args;
  int64_t result = 0;      // CALL and API
  std::string out_json;    // API: the out cells, as a JSON object, or empty

  std::string json() const;
};

class Trace {
 public:
  void add(TraceRecord record);
  const std::vector<TraceRecord>& records() const { return records_; }
  void clear() { records_.clear(); }

  // Records of console calls with this name, in order.
  std::vector<const TraceRecord*> calls(const std::string& name) const;
  size_t count(const std::string& name) const { return calls(name).size(); }

  // Stream every record as a JSON line to this file as it is added.
  bool open_file(const std::string& path);
  // Whether every record so far reached the file (true with no file).
  bool file_ok() const { return !file_.is_open() || file_.good(); }
  // Flushes and closes the file; false when a write failed on the way.
  bool close_file();
  // Keep records in memory (on by default; long benchmark runs turn it off).
  void set_keep(bool keep) { keep_ = keep; }
  void set_thread_switches(bool on) { switches_ = on; }
  bool thread_switches() const { return switches_; }
  // Called for every record as it is added (the command line's summary).
  void set_listener(std::function<void(const TraceRecord&)> listener) { listener_ = std::move(listener); }

 private:
  std::vector<TraceRecord> records_;
  std::ofstream file_;
  bool keep_ = true;
  bool switches_ = false;
  std::function<void(const TraceRecord&)> listener_;
};

std::string json_string(const std::string& text);

}  // namespace sim
