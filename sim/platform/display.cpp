// sceDisplay_driver: the display mode and frame buffer, served by the
// simulated display.
#include "platform/services.h"
#include "sim/errors.h"
#include "sim/platform/serve.h"

using sim::Board;
using sim::TraceValue;

extern "C" {

int32_t sceDisplayGetMode(int32_t* mode, int32_t* width, int32_t* height) {
  // No arguments are traced, since all three are out pointers.
  return static_cast<int32_t>(SERVE(sim::no_args, [&](Board& board) {
    // Each out pointer is checked for its own size. Any failure returns before the display is
    // touched, so none of the three cells is written.
    if (!board.caller_may_pass(mode, sizeof *mode) || !board.caller_may_pass(width, sizeof *width) ||
        !board.caller_may_pass(height, sizeof *height)) {
      return sim::ERROR_ILLEGAL_ADDRESS;
    }
    return board.display().get_mode(mode, width, height);
  }));
}

int32_t sceDisplayGetFrameBuf(void** top, int32_t* buffer_width, int32_t* pixel_format,
                              int32_t sync) {
  // Only sync goes into the trace; the pointers' addresses would differ from one host to another.
  return static_cast<int32_t>(SERVE(
      [&] { return std::vector<TraceValue>{sync}; },
      [&](Board& board) -> int32_t {
        if (!board.caller_may_pass(top, sizeof *top) ||
            !board.caller_may_pass(buffer_width, sizeof *buffer_width) ||
            !board.caller_may_pass(pixel_format, sizeof *pixel_format)) {
          return sim::ERROR_ILLEGAL_ADDRESS;
        }
        // It is reached only after all three out pointers have passed.
        return board.display().get_frame_buf(top, buffer_width, pixel_format, sync);
      }));
}

}  // extern "C"
