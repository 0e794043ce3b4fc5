/*
 * Binds keyboard keys to controller buttons or to the two run actions, with each key's help label
 * stored in the table, and builds the help's column listing and the window's one-line KEY=label
 * list from it in table order. Lookup by key name ignores letter case.
 */
#include "sim/cli/keymap.h"

#include <cctype>

#include "platform/records.h"

namespace cli {
namespace {

// The face buttons sit on W A S D as they sit on the console, the shoulders
// on the keys beside them, the d-pad on the arrows; Note has a key of its
// own, because every hot-key is Note held with another button.
const KeyBinding BINDINGS[] = {
    {"N", "Note", KeyAction::BUTTON, BUTTON_NOTE},
    {"Q", "L", KeyAction::BUTTON, BUTTON_L},
    {"E", "R", KeyAction::BUTTON, BUTTON_R},
    {"W", "Triangle", KeyAction::BUTTON, BUTTON_TRIANGLE},
    {"A", "Square", KeyAction::BUTTON, BUTTON_SQUARE},
    {"D", "Circle", KeyAction::BUTTON, BUTTON_CIRCLE},
    {"S", "Cross", KeyAction::BUTTON, BUTTON_CROSS},
    {"Up", "D-pad up", KeyAction::BUTTON, BUTTON_UP},
    {"Down", "D-pad down", KeyAction::BUTTON, BUTTON_DOWN},
    {"Left", "D-pad left", KeyAction::BUTTON, BUTTON_LEFT},
    {"Right", "D-pad right", KeyAction::BUTTON, BUTTON_RIGHT},
    {"Return", "Start", KeyAction::BUTTON, BUTTON_START},
    {"Backspace", "Select", KeyAction::BUTTON, BUTTON_SELECT},
    {"X", "the game exits (VORNAX then unloads)", KeyAction::GAME_EXITS, 0},
    {"Escape", "end the run (so does closing the window)", KeyAction::QUIT, 0},
};

// Compares byte by byte after lowering each letter; the cast to unsigned char keeps std::tolower
// defined for bytes above 127.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The count is the table's length, so callers index the returned array from 0 to count - 1.
const KeyBinding* key_bindings(size_t* count) {
  *count = sizeof BINDINGS / sizeof BINDINGS[0];
  return BINDINGS;
}

// Returns the first binding whose name matches in any letter case, or null when none does.
const KeyBinding* find_key(std::string_view name) {
  for (const KeyBinding& b : BINDINGS) {
    if (same_name(name, b.key)) return &b;
  }
  return nullptr;
}

std::string key_map_text() {
  std::string text;
  for (const KeyBinding& b : BINDINGS) {
    std::string key = b.key;
    // Pads the name to a 12-column field so the labels line up, as in "  Return      Start".
    key.resize(12, ' ');
    text += "  " + key + b.label + "\n";
  }
  return text;
}

std::string key_map_line() {
  std::string line;
  bool arrows = false;
  for (const KeyBinding& b : BINDINGS) {
    std::string pair = std::string(b.key) + "=" + b.label;
    switch (b.action) {
      case KeyAction::BUTTON:
        // The four d-pad keys appear once, as "arrows=D-pad", where the first arrow key stands;
        // the later ones are skipped.
        if (b.button & (BUTTON_UP | BUTTON_DOWN | BUTTON_LEFT | BUTTON_RIGHT)) {
          if (arrows) continue;
          arrows = true;
          pair = "arrows=D-pad";
        }
        break;
      case KeyAction::GAME_EXITS:
        // The two action keys get short words here in place of their long help labels.
        pair = std::string(b.key) + "=game exits";
        break;
      case KeyAction::QUIT:
        pair = std::string(b.key) + "=quit";
        break;
    }
    // Pairs are joined by two blanks, the separator a caller can split lines at.
    line += (line.empty() ? "" : "  ") + pair;
  }
  return line;
}

}  // namespace cli
