/*
 * Serves the scenario's call verb. A name is looked up in a fixed table that pairs each library
 * function with its argument kinds and a lambda that calls it through the export table.
 * call_library copies the arguments into a shared Prepared, placing strings in user memory, and
 * runs the lambda on a caller thread through call_as. It then reports any written out cells as
 * JSON and adds an API record to the trace. User memory is marked before the strings are placed
 * and released back to that mark after a returned call.
 */
#include "sim/cli/call_verb.h"

#include <memory>
#include <stdexcept>

#include "sim/library/library_calls.h"

namespace cli {
namespace {

// The arguments as a C caller passes them: strings in user memory.
struct Prepared {
  // Both vectors hold one entry per argument in order, so ints[i] and pointers[i] describe
  // parameter i whatever its kind.
  std::vector<int32_t> ints;
  std::vector<const void*> pointers;
  sim::ResumeCells cells;

  const char* text(size_t i) const { return static_cast<const char*>(pointers[i]); }
};

struct Entry {
  LibraryFunction function;
  // This is true only for the function whose results come back through out cells; those cells are
  // allocated in user memory before the call.
  bool out_cells;
  int32_t (*invoke)(const Prepared&);
};

constexpr ArgKind INT = ArgKind::INT;
constexpr ArgKind STRING = ArgKind::STRING;
constexpr ArgKind POINTER = ArgKind::POINTER;

// The twelve functions of "vornax", each called through the export table
// with the prototype include/vornax.h gives it.
const Entry ENTRIES[] = {
    {{"player_get_status", {}},
     false,
     [](const Prepared&) { return VORNAX_CALL(player_get_status); }},
    {{"player_play_file", {STRING, INT, INT}},
     false,
     [](const Prepared& p) {
       // Parameter 0 is read through pointers and parameters 1 and 2 through ints. A STRING in
       // position 0 leaves ints[0] holding its unused number.
       return VORNAX_CALL(player_play_file, p.text(0), p.ints[1], p.ints[2]);
     }},
    {{"player_play_folder", {STRING, POINTER, INT, INT, INT, INT}},
     false,
     [](const Prepared& p) {
       return VORNAX_CALL(player_play_folder, p.text(0), p.pointers[1], p.ints[2], p.ints[3],
                          p.ints[4], p.ints[5]);
     }},
    {{"player_stop", {}}, false, [](const Prepared&) { return VORNAX_CALL(player_stop); }},
    {{"player_set_pause", {INT}},
     false,
     [](const Prepared& p) { return VORNAX_CALL(player_set_pause, p.ints[0]); }},
    {{"player_reopen", {}}, false, [](const Prepared&) { return VORNAX_CALL(player_reopen); }},
    {{"player_release", {}}, false, [](const Prepared&) { return VORNAX_CALL(player_release); }},
    {{"player_set_volume", {INT}},
     false,
     [](const Prepared& p) { return VORNAX_CALL(player_set_volume, p.ints[0]); }},
    {{"player_next", {}}, false, [](const Prepared&) { return VORNAX_CALL(player_next); }},
    {{"player_reserved", {}}, false, [](const Prepared&) { return VORNAX_CALL(player_reserved); }},
    {{"player_get_resume_info", {}}, true, [](const Prepared& p) { return p.cells.call(); }},
    {{"player_shutdown", {}}, false, [](const Prepared&) { return VORNAX_CALL(player_shutdown); }},
};

const Entry* find_entry(std::string_view name) {
  for (const Entry& e : ENTRIES) {
    if (name == e.function.name) return &e;
  }
  return nullptr;
}

// The cells the call wrote; the others are left out.
std::string out_cells_json(const sim::Board& board, const sim::ResumeCells& cells) {
  std::string json;
  auto add = [&](const char* name, const std::string& value) {
    json += (json.empty() ? "{" : ", ") + sim::json_string(name) + ": " + value;
  };
  auto address = [&](const char* name, const vornax_address* cell, const void* pointer) {
    // Only cells the call actually wrote are reported, with each pointer described by the loader
    // rather than given as a raw address.
    if (cells.written(cell))
      add(name, sim::json_string(board.loader().describe_address(pointer)));
  };
  auto number = [&](const char* name, const int32_t* cell) {
    if (cells.written(cell)) add(name, std::to_string(*cell));
  };
  address("path_out", cells.path_out, cells.path());
  address("folder_out", cells.folder_out, cells.folder());
  address("names_out", cells.names_out, cells.names());
  number("count_out", cells.count_out);
  number("index_out", cells.index_out);
  number("mode_out", cells.mode_out);
  number("position_out", cells.position_out);
  // With no written cells, the result is an empty object.
  return json.empty() ? "{}" : json + "}";
}

}  // namespace

const LibraryFunction* find_library_function(std::string_view name) {
  const Entry* e = find_entry(name);
  return e != nullptr ? &e->function : nullptr;
}

CallOutcome call_library(sim::Board& board, const LibraryFunction& function,
                         const std::vector<CallArg>& args, const CallerThread& caller) {
  CallOutcome outcome;
  const Entry* entry = find_entry(function.name);
  // A function must be both in this table and exported by the library.
  if (entry == nullptr || sim::find_export(function.name) == nullptr) {
    outcome.problem = std::string("the control library exports no ") + function.name;
    return outcome;
  }

  // Shared with the calling thread, which outlives this frame if it never returns.
  auto p = std::make_shared<Prepared>();
  // The call's strings and cells are given back once it has returned, so a
  // run may make any number of calls.
  const size_t user_mark = board.user_memory().mark();
  sim::TraceRecord record;
  record.kind = sim::TraceRecord::API;
  record.name = function.name;
  for (const CallArg& arg : args) {
    p->ints.push_back(arg.number);
    // A non-string argument gets a null pointer, so POINTER 0 reaches the library as null.
    p->pointers.push_back(arg.is_string ? board.user_memory().string(arg.text) : nullptr);
    if (arg.is_string) {
      record.args.emplace_back(arg.text);
    } else {
      record.args.emplace_back(arg.number);
    }
  }
  if (entry->out_cells) p->cells = sim::ResumeCells::in_user_memory(board);

  sim::Kernel& kernel = board.kernel();
  auto thread = std::make_shared<std::string>();
  try {
    // The lambda holds the shared Prepared and thread name by value, so they stay alive if the
    // thread outlives this call. It also records which thread actually ran the call.
    outcome.result = sim::call_as(
        board, caller.mode,
        [p, entry, thread, &kernel] {
          *thread = kernel.current() != nullptr ? kernel.current()->name : "host";
          return entry->invoke(*p);
        },
        caller.priority);
  } catch (const std::runtime_error&) {
    // A call that does not return keeps its strings and cells in user memory, since its thread may
    // still use them, and adds no trace record.
    outcome.problem = std::string(function.name) + " did not return";
    return outcome;
  }

  outcome.ran = true;
  // The cells are read before user memory is released, because they live in it.
  if (entry->out_cells) outcome.out_json = out_cells_json(board, p->cells);
  board.user_memory().release(user_mark);
  // The record is timestamped when the call returns, not when it was made.
  record.t_us = sim::to_microseconds(kernel.now());
  record.thread = *thread;
  record.result = outcome.result;
  record.out_json = outcome.out_json;
  kernel.trace().add(std::move(record));
  return outcome;
}

}  // namespace cli
