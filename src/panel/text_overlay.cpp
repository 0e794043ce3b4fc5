#include "panel/text_overlay.h"

#include "panel/overlay_font.h"
#include "platform/services.h"

namespace {

// Ask for the buffer the display shows from the next frame on: in a game
// that flips buffers it is the one just finished, so the text stays up for
// that whole frame instead of vanishing at the next flip.
constexpr int32_t FRAME_BUF_NEXT_FRAME = 1;
constexpr int DRAWN_ROWS = 7;  // row 7 of a glyph is the gap between lines

// Where pixels may go: the visible picture, within the buffer. The display
// height is the only bound known for the buffer's last line.
struct Canvas {
  uint32_t* top;
  int64_t line_width;  // pixels from one line to the next
  int64_t right;       // first column not drawn
  int64_t bottom;      // first line not drawn
};

void draw_cell(const Canvas& canvas, int64_t x0, int64_t y0, const uint8_t* glyph,
               uint32_t foreground, uint32_t background) {
  for (int r = 0; r < DRAWN_ROWS; ++r) {
    const int64_t y = y0 + r;
    if (y < 0 || y >= canvas.bottom) continue;
    uint32_t* line = canvas.top + y * canvas.line_width;
    for (int k = 0; k < GLYPH_WIDTH; ++k) {
      const int64_t x = x0 + k;
      if (x < 0 || x >= canvas.right) continue;
      line[x] = (glyph[r] & (0x80u >> k)) != 0 ? foreground : background;
    }
  }
}

}  // namespace

int32_t draw_text(int32_t column, int32_t row, const char* text, uint32_t foreground,
                  uint32_t background) {
  int32_t mode = 0, width = 0, height = 0;
  if (sceDisplayGetMode(&mode, &width, &height) < 0) return -1;
  void* top = nullptr;
  int32_t line_width = 0, pixel_format = 0;
  if (sceDisplayGetFrameBuf(&top, &line_width, &pixel_format, FRAME_BUF_NEXT_FRAME) < 0) return -1;
  if (line_width <= 0 || top == nullptr) return -1;
  if (pixel_format != PIXEL_FORMAT_8888) return -1;

  if (text[0] == '\0') return 0;
  const int32_t limit = width / GLYPH_WIDTH;
  if (limit <= 0) return 0;

  const Canvas canvas = {static_cast<uint32_t*>(top), line_width,
                         width < line_width ? width : line_width, height};
  // 64-bit positions: a far-off column or row must not wrap into the picture.
  const int64_t left = static_cast<int64_t>(column) * GLYPH_WIDTH;
  int32_t drawn = 0;
  for (;;) {
    const uint8_t code = static_cast<uint8_t>(text[drawn]) & 0x7F;
    draw_cell(canvas, left + static_cast<int64_t>(drawn) * GLYPH_WIDTH, row, overlay_font[code],
              foreground, background);
    ++drawn;
    if (text[drawn] == '\0' || drawn == limit) return drawn;
  }
}
