/*
 * A fixed table holds each controller button's scenario word, help label and mask. Lookups scan it
 * linearly in table order, and the word match is exact and case-sensitive. The table's order is
 * the order the help and button_words show.
 */
#include "sim/controller/button_names.h"

#include "platform/records.h"

namespace sim {
namespace {

const ButtonName BUTTONS[] = {
    {"NOTE", "Note", BUTTON_NOTE},
    {"L", "L", BUTTON_L},
    {"R", "R", BUTTON_R},
    {"SQUARE", "Square", BUTTON_SQUARE},
    {"TRIANGLE", "Triangle", BUTTON_TRIANGLE},
    {"CIRCLE", "Circle", BUTTON_CIRCLE},
    {"CROSS", "Cross", BUTTON_CROSS},
    {"UP", "D-pad up", BUTTON_UP},
    {"DOWN", "D-pad down", BUTTON_DOWN},
    {"LEFT", "D-pad left", BUTTON_LEFT},
    {"RIGHT", "D-pad right", BUTTON_RIGHT},
    {"START", "Start", BUTTON_START},
    {"SELECT", "Select", BUTTON_SELECT},
};

}  // namespace

const ButtonName* button_names(size_t* count) {
  *count = sizeof BUTTONS / sizeof BUTTONS[0];
  return BUTTONS;
}

const ButtonName* find_button(uint32_t mask) {
  for (const ButtonName& b : BUTTONS) {
    // Only a single button's exact mask matches; a combined mask such as NOTE|L returns null.
    if (b.mask == mask) return &b;
  }
  return nullptr;
}

const ButtonName* find_button(std::string_view word) {
  for (const ButtonName& b : BUTTONS) {
    // Comparison is case-sensitive: "note" finds nothing.
    if (word == b.word) return &b;
  }
  return nullptr;
}

std::string button_words() {
  std::string words;
  // Yields "NOTE, L, R, ..." in table order.
  for (const ButtonName& b : BUTTONS) words += (words.empty() ? "" : ", ") + std::string(b.word);
  return words;
}

}  // namespace sim
