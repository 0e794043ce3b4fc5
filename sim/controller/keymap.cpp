/*
 * Holds the one table that binds keyboard keys to controller buttons or to the two run actions,
 * and derives every text from it in table order: the help's column listing, the window's one-line
 * list, the key names for a button word and the hot-key lines. A button key takes its label from
 * the button-name table; only the two action keys carry their own. Lookup by key name ignores
 * letter case.
 */
#include "sim/controller/keymap.h"

#include <cctype>

#include "panel/hot_keys.h"
#include "platform/records.h"
#include "sim/controller/button_names.h"

namespace sim {
namespace {

// The face buttons sit on W A S D as they sit on the console, the shoulders
// on the keys beside them, the d-pad on the arrows; Note has a key of its
// own, because every hot-key is Note held with another button.
const KeyBinding BINDINGS[] = {
    {"N", KeyAction::BUTTON, BUTTON_NOTE, nullptr},
    {"Q", KeyAction::BUTTON, BUTTON_L, nullptr},
    {"E", KeyAction::BUTTON, BUTTON_R, nullptr},
    {"W", KeyAction::BUTTON, BUTTON_TRIANGLE, nullptr},
    {"A", KeyAction::BUTTON, BUTTON_SQUARE, nullptr},
    {"D", KeyAction::BUTTON, BUTTON_CIRCLE, nullptr},
    {"S", KeyAction::BUTTON, BUTTON_CROSS, nullptr},
    {"Up", KeyAction::BUTTON, BUTTON_UP, nullptr},
    {"Down", KeyAction::BUTTON, BUTTON_DOWN, nullptr},
    {"Left", KeyAction::BUTTON, BUTTON_LEFT, nullptr},
    {"Right", KeyAction::BUTTON, BUTTON_RIGHT, nullptr},
    {"Return", KeyAction::BUTTON, BUTTON_START, nullptr},
    {"Backspace", KeyAction::BUTTON, BUTTON_SELECT, nullptr},
    {"X", KeyAction::GAME_EXITS, 0, "the game exits (VORNAX then unloads)"},
    {"Escape", KeyAction::QUIT, 0, "end the run (so does closing the window)"},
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

const char* key_label(const KeyBinding& key) {
  switch (key.action) {
    case KeyAction::BUTTON:
      return find_button(key.button)->label;
    case KeyAction::GAME_EXITS:
    case KeyAction::QUIT:
      return key.label;
  }
  // Reached only for a value outside the three actions, since the switch names each of them.
  return key.label;
}

// The count is the table's length, so callers index the returned array from 0 to count - 1.
const KeyBinding* key_bindings(size_t* count) {
  *count = sizeof BINDINGS / sizeof BINDINGS[0];
  return BINDINGS;
}

const KeyBinding* find_key(std::string_view name) {
  for (const KeyBinding& b : BINDINGS) {
    // The first binding whose name matches wins, in table order.
    if (same_name(name, b.key)) return &b;
  }
  return nullptr;
}

std::string key_map_text() {
  std::string text;
  for (const KeyBinding& b : BINDINGS) {
    std::string key = b.key;
    // Pads the name to a 12-column field so the labels line up; "Backspace" needs 9 of them,
    // giving "  Backspace   Select".
    key.resize(12, ' ');
    text += "  " + key + key_label(b) + "\n";
  }
  return text;
}

std::string key_map_line() {
  std::string line;
  bool arrows = false;
  for (const KeyBinding& b : BINDINGS) {
    std::string pair = std::string(b.key) + "=" + key_label(b);
    switch (b.action) {
      case KeyAction::BUTTON:
        // The four d-pad keys collapse into one "arrows=D-pad" pair, placed where the first arrow
        // key stands; every later arrow key is skipped.
        if (b.button & (BUTTON_UP | BUTTON_DOWN | BUTTON_LEFT | BUTTON_RIGHT)) {
          if (arrows) continue;
          arrows = true;
          pair = "arrows=D-pad";
        }
        break;
      case KeyAction::GAME_EXITS:
        pair = std::string(b.key) + "=game exits";
        break;
      case KeyAction::QUIT:
        pair = std::string(b.key) + "=quit";
        break;
    }
    // Pairs are joined by two blanks, the separator the window's wrap() splits lines at.
    line += (line.empty() ? "" : "  ") + pair;
  }
  return line;
}

// Walks the table rather than the bits, so the keys come out in table order; bits no key holds are
// dropped and a zero word gives an empty string.
std::string keys_for(uint32_t buttons) {
  std::string keys;
  for (const KeyBinding& b : BINDINGS) {
    if (b.action == KeyAction::BUTTON && (buttons & b.button) != 0) {
      keys += (keys.empty() ? "" : "+") + std::string(b.key);
    }
  }
  return keys;
}

std::string hot_keys_text() {
  std::string text;
  for (const HotKey& h : HOT_KEYS) {
    // Each hot-key becomes its key combination, a blank and its long help text, joined by a comma
    // and a blank.
    text += (text.empty() ? "" : ", ") + keys_for(h.combination) + " " + h.help;
  }
  return text;
}

std::string hot_keys_line() {
  std::string line;
  for (const HotKey& h : HOT_KEYS) {
    // As hot_keys_text(), but with each hot-key's short label, so the window title stays short.
    line += (line.empty() ? "" : ", ") + keys_for(h.combination) + " " + h.label;
  }
  return line;
}

}  // namespace sim
