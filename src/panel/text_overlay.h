// Short lines of text drawn straight into the frame buffer on screen.
#pragma once

#include <stdint.h>

// Draws `text` with the built-in font, white-box style: every pixel of rows
// 0..6 of each 8-pixel cell gets `foreground` or `background`; line row + 7
// is left alone. The first cell's left pixel is at x = column * 8, its top
// row on line `row`.
//
// At most (display width / 8) characters are drawn, whatever the column;
// pixels that fall outside the visible picture or the buffer are skipped,
// but their characters still count. Returns the count, 0 for an empty
// string or a display narrower than one cell, and -1 when a display query
// fails or the buffer is not 32 bits per pixel (nothing is drawn then).
int32_t draw_text(int32_t column, int32_t row, const char* text, uint32_t foreground,
                  uint32_t background);
