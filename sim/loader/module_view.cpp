#include "sim/loader/module_view.h"

#include "core/module.h"
#include "core/player_state.h"
#include "sim/board.h"
#include "vornax.h"

namespace sim {

ModuleView view_module(const Board& board) {
  ModuleView view;
  // The library's own answer; it only reads the state record, so calling it
  // from the host adds nothing to the trace.
  view.status = player_get_status();
  view.track_path = g_player.track_path;
  view.shuffled = g_player.random_mode != 0;
  view.volume_percent = g_player.volume_percent;
  view.cpu_mhz = board.power().cpu_mhz();
  view.bus_mhz = board.power().bus_mhz();
  view.unloaded = board.loader().unloaded();
  return view;
}

std::string module_version() {
  return std::to_string(MODULE_VERSION_MAJOR) + "." + std::to_string(MODULE_VERSION_MINOR);
}

const char* status_name(int32_t status) {
  switch (status) {
    case VORNAX_STATUS_IDLE:
      return "idle";
    case VORNAX_STATUS_PLAYING:
      return "playing";
    case VORNAX_STATUS_PAUSED:
      return "paused";
    default:
      return "unknown";
  }
}

}  // namespace sim
