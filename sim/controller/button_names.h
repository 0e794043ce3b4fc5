// The controller's buttons by name: the one list that scenarios (NOTE+L),
// the window's key map and the help read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

struct ButtonName {
  const char* word;   // as a scenario writes it: "NOTE", "L", "UP"
  const char* label;  // as the help shows it: "Note", "L", "D-pad up"
  uint32_t mask;      // the controller bit
};

// Every button, in the order the help lists them.
const ButtonName* button_names(size_t* count);
// The button with this mask, or null.
const ButtonName* find_button(uint32_t mask);
// The button a scenario word names, or null.
const ButtonName* find_button(std::string_view word);
// The scenario words joined with ", ", for messages.
std::string button_words();

}  // namespace sim
