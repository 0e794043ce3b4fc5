/*
 * Turns trace records into JSON lines and collects them. Trace::add gives each record to the
 * listener first, then writes its JSON line to the open file, and only then moves it into memory
 * when keeping is on. calls() and count() search only the kept records, so with keeping off they
 * find nothing. open_file truncates any earlier file, and close_file reports whether every write
 * got through.
 */
#include "sim/kernel/trace.h"

#include <cstdio>

namespace sim {

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          // Bytes outside printable ASCII (names on the card may hold any) are
          // escaped one by one, so every line stays valid JSON.
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string TraceValue::json() const {
  switch (kind) {
    case NUMBER:
      return std::to_string(number);
    case STRING:
      return json_string(text);
    case NONE:
      return "null";
  }
  // Reached only if kind holds a value outside the enum.
  return "null";
}

std::string TraceRecord::json() const {
  std::string args_json = "[";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) args_json += ", ";
    args_json += args[i].json();
  }
  args_json += "]";
  const std::string t = "{\"t\": " + std::to_string(t_us);
  switch (kind) {
    case CALL:
      return t + ", \"thread\": " + json_string(thread) + ", \"call\": " + json_string(name) +
             ", \"args\": " + args_json + ", \"result\": " + std::to_string(result) + "}";
    case SCRIPT:
      return t + ", \"script\": " + json_string(name) + ", \"args\": " + args_json + "}";
    case API:
      return t + ", \"thread\": " + json_string(thread) + ", \"api\": " + json_string(name) +
             ", \"args\": " + args_json + ", \"result\": " + std::to_string(result) +
             ", \"out\": " + (out_json.empty() ? std::string("{}") : out_json) + "}";
    case EVENT:
      return t + ", \"event\": " + json_string(name) +
             (args.empty() ? std::string() : ", \"args\": " + args_json) + "}";
    case SWITCH:
      return t + ", \"switch\": " + json_string(thread) + "}";
  }
  return t + "}";
}

void Trace::add(TraceRecord record) {
  if (listener_) listener_(record);
  if (file_.is_open()) file_ << record.json() << '\n';
  // The move comes last because the listener and the file both read the record before it is moved.
  if (keep_) records_.push_back(std::move(record));
}

std::vector<const TraceRecord*> Trace::calls(const std::string& name) const {
  std::vector<const TraceRecord*> out;
  for (const TraceRecord& r : records_) {
    // The pointers aim into records_, so a later add that grows the vector, or clear(), leaves
    // them dangling.
    if (r.kind == TraceRecord::CALL && r.name == name) out.push_back(&r);
  }
  return out;
}

bool Trace::open_file(const std::string& path) {
  file_.open(path, std::ios::out | std::ios::trunc);
  return file_.is_open();
}

bool Trace::close_file() {
  if (!file_.is_open()) return true;
  file_.flush();
  const bool ok = file_.good();
  file_.close();
  // Reports whether the writes succeeded and whether the close itself failed.
  return ok && !file_.fail();
}

}  // namespace sim
