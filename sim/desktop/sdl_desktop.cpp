/*
 * Makes the SDL2 window and live audio player the command line asks for; each call returns a new
 * object.
 */
#include "sim/desktop/sdl_desktop.h"

#include "sim/desktop/sdl_live_audio.h"
#include "sim/desktop/sdl_window.h"

namespace desktop {

std::unique_ptr<cli::Window> SdlDesktop::new_window() const { return std::make_unique<SdlWindow>(); }

std::unique_ptr<cli::LiveAudio> SdlDesktop::new_live_audio() const {
  return std::make_unique<SdlLiveAudio>();
}

}  // namespace desktop
