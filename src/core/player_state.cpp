#include "core/player_state.h"

#include "core/module_data.h"

MODULE_DATA constinit PlayerState g_player{};
