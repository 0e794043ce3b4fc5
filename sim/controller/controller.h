// The controller: the buttons held now, set by a scenario, a test or the
// window's key map, and sampled by the controller service.
#pragma once

#include <cstdint>

#include "platform/records.h"
#include "sim/kernel/clock.h"

namespace sim {

class Controller {
 public:
  void set_buttons(uint32_t buttons) { buttons_ = buttons; }
  uint32_t buttons() const { return buttons_; }

  // sceCtrlPeekBufferPositive: fills `count` samples of the present state
  // without waiting (sticks centred). Returns `count`, or an error.
  int32_t peek(CtrlSample* samples, int32_t count, Ticks now) const;

 private:
  uint32_t buttons_ = 0;
};

}  // namespace sim
