// The simulator's side of the module's test knobs (src/platform/test_knobs.h):
// each is a setting of the board, so it lasts as long as the board.
#include "platform/test_knobs.h"

#include "sim/board.h"

bool rate_conversion_bypassed() {
  return sim::Board::exists() && sim::Board::current().rate_conversion_bypassed();
}
