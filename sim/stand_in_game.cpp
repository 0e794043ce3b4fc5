#include "sim/stand_in_game.h"

#include "platform/services.h"

namespace sim {
namespace {

constexpr int WIDTH = Display::VISIBLE_WIDTH;
constexpr int HEIGHT = Display::HEIGHT;
constexpr int STRIDE = Display::BUFFER_WIDTH;
// Below VORNAX's threads (8), as a game's main thread is.
constexpr int32_t GAME_PRIORITY = 32;

constexpr int BARS_HEIGHT = 160;
constexpr int BAR_WIDTH = 60;
constexpr int BALL_RADIUS = 14;

// A pixel word as the display reads it: red in the low byte.
constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

// The colour wheel in 6 x 256 steps, full saturation.
uint32_t hue(int h) {
  h %= 6 * 256;
  const uint32_t f = static_cast<uint32_t>(h % 256);
  switch (h / 256) {
    case 0:
      return rgb(255, f, 0);
    case 1:
      return rgb(255 - f, 255, 0);
    case 2:
      return rgb(0, 255, f);
    case 3:
      return rgb(0, 255 - f, 255);
    case 4:
      return rgb(f, 0, 255);
    default:
      return rgb(255, 0, 255 - f);
  }
}

// A position going back and forth over `span` pixels at `speed` a frame.
int bounce(int64_t frame, int speed, int span) {
  const int p = static_cast<int>(frame * speed % (2 * span));
  return p < span ? p : 2 * span - p;
}

}  // namespace

void StandInGame::paint(uint32_t* frame_buffer, int64_t frame) {
  static const uint32_t BARS[] = {rgb(235, 235, 235), rgb(235, 235, 16), rgb(16, 235, 235),
                                  rgb(16, 235, 16),   rgb(235, 16, 235), rgb(235, 16, 16),
                                  rgb(16, 16, 235),   rgb(16, 16, 16)};
  constexpr int BARS_SPAN = BAR_WIDTH * 8;
  const int bars_shift = static_cast<int>(frame * 2 % BARS_SPAN);
  const int ramp_shift = static_cast<int>(frame * 12 % (6 * 256));
  const int ball_x = BALL_RADIUS + bounce(frame, 3, WIDTH - 2 * BALL_RADIUS);
  const int ball_y = BALL_RADIUS + bounce(frame, 2, HEIGHT - 2 * BALL_RADIUS);
  for (int y = 0; y < HEIGHT; ++y) {
    uint32_t* line = frame_buffer + static_cast<size_t>(y) * STRIDE;
    const int dy = y - ball_y;
    for (int x = 0; x < WIDTH; ++x) {
      const int dx = x - ball_x;
      const int d2 = dx * dx + dy * dy;
      uint32_t pixel;
      if (d2 <= (BALL_RADIUS - 2) * (BALL_RADIUS - 2)) {
        pixel = rgb(255, 255, 255);
      } else if (d2 <= BALL_RADIUS * BALL_RADIUS) {
        pixel = 0;
      } else if (y < BARS_HEIGHT) {
        pixel = BARS[(x + bars_shift) % BARS_SPAN / BAR_WIDTH];
      } else {
        pixel = hue(x * 3 + y - ramp_shift + 6 * 256);
      }
      line[x] = pixel;
    }
  }
}

void StandInGame::start() {
  board_.spawn("stand-in game", GAME_PRIORITY, ThreadMode::USER, [this] {
    while (!exiting_) {
      const Ticks now = board_.now();
      paint(board_.display().frame_buffer(), now / DISPLAY_REFRESH_TICKS);
      // To just past the next refresh: a frame lasts 16666 or 16667 us, so
      // the game keeps in step with the display however long it runs.
      const Ticks next = (now / DISPLAY_REFRESH_TICKS + 1) * DISPLAY_REFRESH_TICKS;
      sceKernelDelayThread(static_cast<uint32_t>((next - now + TICKS_PER_MICROSECOND - 1) /
                                                 TICKS_PER_MICROSECOND));
    }
  });
}

}  // namespace sim
