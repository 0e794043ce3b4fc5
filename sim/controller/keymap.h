// The keyboard of the desktop console: which key stands for which button.
// The window, the scenario's `key` lines and --help all read this one table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

enum class KeyAction { BUTTON, GAME_EXITS, QUIT };

struct KeyBinding {
  const char* key;  // the key's name, as SDL names it and a scenario writes it
  KeyAction action;
  uint32_t button;    // BUTTON: the controller bit the key holds
  const char* label;  // what the key does, for the help; BUTTON: the button's name
};

// What a key does, as the help says it: a button key says its button's name.
const char* key_label(const KeyBinding& key);

// Every binding, in the order the help lists them.
const KeyBinding* key_bindings(size_t* count);
// The binding of a key name in any letter case; null when the key is not bound.
const KeyBinding* find_key(std::string_view name);

// The key map as --help prints it, one binding a line.
std::string key_map_text();
// The key map in one line of KEY=label pairs (the arrows as one), for the window.
std::string key_map_line();

// The keys that hold a combination of buttons, in the key map's order:
// "N+Q" for Note + L.
std::string keys_for(uint32_t buttons);
// The module's hot-keys through the key map, for the help:
// "N+Q pause and resume, N+E next track, ..."
std::string hot_keys_text();
// The same in short, for the window's title: "N+Q pause, N+E next, ..."
std::string hot_keys_line();

// The controller word the held keys make: holding a key holds its button,
// so combinations work as on the console.
class HeldKeys {
 public:
  void press(const KeyBinding& key) { buttons_ |= key.button; }
  void release(const KeyBinding& key) { buttons_ &= ~key.button; }
  uint32_t buttons() const { return buttons_; }

 private:
  uint32_t buttons_ = 0;
};

}  // namespace sim
