// The desktop console's window on SDL2: the console's picture at an integer
// scale, a status strip under it with the key map, and the keyboard as the
// controller.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/cli/desktop.h"

namespace desktop {

class SdlWindow : public cli::Window {
 public:
  SdlWindow();
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  bool open(int scale, std::string* problem) override;
  bool poll(const std::function<void(const sim::KeyBinding&, bool down)>& on_key) override;
  void push_key(const sim::KeyBinding& key, bool down) override;
  void take_picture(const sim::Display& display) override;
  void show(const std::vector<std::string>& status) override;
  bool save_png(const std::filesystem::path& path, const std::vector<std::string>& status) override;

 private:
  struct Sdl;
  std::unique_ptr<Sdl> sdl_;
};

}  // namespace desktop
