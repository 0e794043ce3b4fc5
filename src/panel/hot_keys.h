// The module's hot-keys: Note held with another button. The control thread
// acts on this table and the simulator's help and window read it, so a
// hot-key is one row here and one case in the control thread.
#pragma once

#include <stdint.h>

#include "platform/records.h"

enum class HotKeyAction { PAUSE, NEXT, ORDER, CLOCK };

struct HotKey {
  uint32_t combination;  // every button of it held
  HotKeyAction action;
  const char* label;  // a word for the window's title: "pause"
  const char* help;   // what it does, for the help: "pause and resume"
};

// In the order the control thread tests them: each is tested on its own,
// so one sample can do several things.
inline constexpr HotKey HOT_KEYS[] = {
    {BUTTON_NOTE | BUTTON_L, HotKeyAction::PAUSE, "pause", "pause and resume"},
    {BUTTON_NOTE | BUTTON_R, HotKeyAction::NEXT, "next", "next track"},
    {BUTTON_NOTE | BUTTON_SQUARE, HotKeyAction::ORDER, "order", "shuffled or directory order"},
    {BUTTON_NOTE | BUTTON_TRIANGLE, HotKeyAction::CLOCK, "clock", "next clock preset"},
};
inline constexpr int HOT_KEY_COUNT = sizeof HOT_KEYS / sizeof HOT_KEYS[0];
