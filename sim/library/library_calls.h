// Calling the control library the way another module does: through the
// "vornax" export table, by NID, as the loader resolves an import stub.
// Tests and the command line use these, so the table is what they exercise.
//
//   int32_t r = VORNAX_CALL(player_play_file, path, VORNAX_MODE_ONCE, 0);
//
//   sim::ResumeCells cells = sim::ResumeCells::in_user_memory(console);
//   int32_t code = sim::call_as(console, sim::ThreadMode::USER, [&] { return cells.call(); });
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "api/export_table.h"
#include "core/nid.h"
#include "sim/board.h"
#include "vornax.h"

namespace sim {

// The "vornax" entry with this NID (or the NID of this name), or null.
const ExportedFunction* find_export(uint32_t nid);
const ExportedFunction* find_export(std::string_view name);

// Calls the function exported under `nid`, typed by its prototype F from
// vornax.h (a function type, e.g. decltype(player_play_file)); arguments
// convert as in a direct call. Throws std::out_of_range when the library
// exports no such NID.
template <class F, class... A>
int32_t call_export(uint32_t nid, A&&... args) {
  const ExportedFunction* entry = find_export(nid);
  if (entry == nullptr) throw std::out_of_range("vornax exports no NID " + std::to_string(nid));
  auto* function = reinterpret_cast<F*>(entry->address);
  return function(std::forward<A>(args)...);
}

// Runs `body` (returning int32_t) on a new thread of that mode, with the
// console running until it returns; returns what `body` returned. Throws
// std::runtime_error if the thread does not finish within `limit`.
template <class Body>
int32_t call_as(Board& board, ThreadMode mode, Body&& body, int32_t priority = 32,
                Ticks limit = seconds(60)) {
  int32_t result = 0;
  const bool finished = board.run_in_thread(
      mode, [&] { result = body(); }, priority, limit);
  if (!finished) throw std::runtime_error("a control-library call did not return");
  return result;
}

// The seven out cells of player_get_resume_info, each filled with
// UNWRITTEN so that a caller can see which ones the call wrote.
struct ResumeCells {
  static constexpr int32_t UNWRITTEN = 0x5EEDCE11;

  vornax_address* path_out = nullptr;
  vornax_address* folder_out = nullptr;
  vornax_address* names_out = nullptr;
  int32_t* count_out = nullptr;
  int32_t* index_out = nullptr;
  int32_t* mode_out = nullptr;
  int32_t* position_out = nullptr;

  // Cells in the console's user memory, where a user-mode caller keeps them.
  static ResumeCells in_user_memory(Board& board);

  // player_get_resume_info through the export table, with these cells.
  int32_t call() const;

  // The addresses written, as pointers; null while unwritten.
  const char* path() const { return as_pointer(*path_out); }
  const char* folder() const { return as_pointer(*folder_out); }
  const void* names() const { return as_pointer(*names_out); }
  bool written(const int32_t* cell) const { return *cell != UNWRITTEN; }
  bool written(const vornax_address* cell) const { return *cell != unwritten_address(); }

 private:
  static vornax_address unwritten_address() { return static_cast<vornax_address>(UNWRITTEN); }
  static const char* as_pointer(vornax_address a) {
    return a == unwritten_address() ? nullptr : reinterpret_cast<const char*>(a);
  }
};

}  // namespace sim

// call_export for a function of vornax.h, named once: the name gives both
// the prototype and the NID; the function's own address is never used.
#define VORNAX_CALL(function, ...) \
  ::sim::call_export<decltype(function)>(::nid_of(#function) __VA_OPT__(, ) __VA_ARGS__)
