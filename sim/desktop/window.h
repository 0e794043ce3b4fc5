// The desktop console's window: the console's picture at an integer scale,
// a status strip under it, and the keyboard as the controller. Built on
// SDL2 when the build found it; without it, opening fails and says why.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/desktop/keymap.h"
#include "sim/display/display.h"

namespace desktop {

class Window {
 public:
  Window();
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Opens the window, the picture `scale` times the console's 480 x 272.
  // False, with the reason, when there is no display to open it on.
  bool open(int scale, std::string* problem);
  bool is_open() const;

  // Takes the events that came since the last call: every press and release
  // of a bound key goes to `on_key` (a held key's repeats do not). False
  // once the window has been closed.
  bool poll(const std::function<void(const KeyBinding&, bool down)>& on_key);
  // Queues a key event as the keyboard would, for scripted sessions: it
  // comes back through poll().
  void push_key(const KeyBinding& key, bool down);

  // Copies the visible picture out of the frame buffer: what the display
  // shows until the next refresh.
  void take_picture(const sim::Display& display);
  // Draws the picture with the status lines under it, and shows it.
  void show(const std::vector<std::string>& status);
  // Draws as show() does and saves the whole window as a PNG file.
  bool save_png(const std::filesystem::path& path, const std::vector<std::string>& status);

 private:
  struct Sdl;
  std::unique_ptr<Sdl> sdl_;
};

}  // namespace desktop
