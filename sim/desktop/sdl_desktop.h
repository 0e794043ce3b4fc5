// The desktop front end on SDL2: the window and the live audio that a run
// of vornax-sim asks for with --window and --play.
#pragma once

#include "sim/cli/desktop.h"

namespace desktop {

class SdlDesktop : public cli::Desktop {
 public:
  std::unique_ptr<cli::Window> new_window() const override;
  std::unique_ptr<cli::LiveAudio> new_live_audio() const override;
};

}  // namespace desktop
