// What a run asks of the desktop front end: a window that shows the console
// and takes its keys, and the host's sound device. The command line does not
// build on the desktop (sim/desktop/, on SDL2): a program built with it hands
// run_command_line its desktop, one built without hands it none, and
// --window and --play are then refused.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/audio/audio_sink.h"
#include "sim/controller/keymap.h"
#include "sim/display/display.h"

namespace cli {

// The desktop console's window: the console's picture at an integer scale,
// a status strip under it, and the keyboard as the controller.
class Window {
 public:
  virtual ~Window() = default;

  // Opens the window, the picture `scale` times the console's 480 x 272.
  // False, with the reason, when there is no display to open it on.
  virtual bool open(int scale, std::string* problem) = 0;

  // Takes the events that came since the last call: every press and release
  // of a bound key goes to `on_key` (a held key's repeats do not). False
  // once the window has been closed.
  virtual bool poll(const std::function<void(const sim::KeyBinding&, bool down)>& on_key) = 0;
  // Queues a key event as the keyboard would, for scripted sessions: it
  // comes back through poll().
  virtual void push_key(const sim::KeyBinding& key, bool down) = 0;

  // Copies the visible picture out of the frame buffer: what the display
  // shows until the next refresh.
  virtual void take_picture(const sim::Display& display) = 0;
  // Draws the picture with the status lines under it, and shows it.
  virtual void show(const std::vector<std::string>& status) = 0;
  // Draws as show() does and saves the whole window as a PNG file.
  virtual bool save_png(const std::filesystem::path& path, const std::vector<std::string>& status) = 0;
};

// The run's sound played on the host's sound device as the run goes.
class LiveAudio : public sim::AudioSink {
 public:
  // Opens the default sound device for 44.1 kHz 16-bit stereo. False, with
  // the reason, when there is none.
  virtual bool open(std::string* problem) = 0;
};

// The desktop front end: makes the window and the live audio of a run.
class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual std::unique_ptr<Window> new_window() const = 0;
  virtual std::unique_ptr<LiveAudio> new_live_audio() const = 0;
};

}  // namespace cli
