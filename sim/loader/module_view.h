// What a front end may know of the loaded module, in one place: the status
// as the control library's player_get_status answers it, the track, the
// order, the volume, and the clocks the module set. Front ends read this
// view, never the module's state record.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

class Board;

struct ModuleView {
  int32_t status = 0;      // VORNAX_STATUS_IDLE, _PLAYING or _PAUSED
  std::string track_path;  // the file playing or last played ("ms0:/...")
  bool shuffled = false;   // tracks drawn at random rather than in folder order
  int32_t volume_percent = 0;
  int32_t cpu_mhz = 0;  // the clocks as the module last set them
  int32_t bus_mhz = 0;
  bool unloaded = false;  // the module has unloaded; the rest is as it was then
};

// The view at this moment of virtual time.
ModuleView view_module(const Board& board);

// The module's version, "MAJOR.MINOR".
std::string module_version();

// "idle", "playing" or "paused".
const char* status_name(int32_t status);

}  // namespace sim
