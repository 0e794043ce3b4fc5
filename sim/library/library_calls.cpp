/*
 * Finds exports of the "vornax" table by NID with a linear scan over function_count entries. It
 * also sets up the seven resume-info out cells in the board's user memory, each holding the
 * UNWRITTEN marker, and calls player_get_resume_info through the table.
 */
#include "sim/library/library_calls.h"

namespace sim {

const ExportedFunction* find_export(uint32_t nid) {
  for (uint16_t i = 0; i < vornax_library.function_count; ++i) {
    if (vornax_library.functions[i].nid == nid) return &vornax_library.functions[i];
  }
  return nullptr;
}

const ExportedFunction* find_export(std::string_view name) {
  // Hashing the name with nid_of lets a lookup by name find the same entry as a lookup by its NID.
  return find_export(nid_of(std::string(name).c_str()));
}

ResumeCells ResumeCells::in_user_memory(Board& board) {
  ResumeCells cells;
  vornax_address** address_cells[] = {&cells.path_out, &cells.folder_out, &cells.names_out};
  for (vornax_address** cell : address_cells) {
    *cell = static_cast<vornax_address*>(board.user_memory().alloc(sizeof(vornax_address)));
    **cell = unwritten_address();
  }
  int32_t** int_cells[] = {&cells.count_out, &cells.index_out, &cells.mode_out,
                           &cells.position_out};
  for (int32_t** cell : int_cells) {
    *cell = static_cast<int32_t*>(board.user_memory().alloc(sizeof(int32_t)));
    **cell = UNWRITTEN;
  }
  return cells;
}

int32_t ResumeCells::call() const {
  return VORNAX_CALL(player_get_resume_info, path_out, folder_out, names_out, count_out, index_out,
                     mode_out, position_out);
}

}  // namespace sim
