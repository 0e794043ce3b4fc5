// The built-in 8 x 8 bitmap font of the on-screen text.
#pragma once

#include <stdint.h>

constexpr int FONT_GLYPHS = 256;
constexpr int GLYPH_ROWS = 8;  // bytes per glyph, top row first
constexpr int GLYPH_WIDTH = 8;  // pixels per row; bit 7 is the leftmost

// Glyph n is overlay_font[n]; a set bit is foreground. Printable ASCII is a
// 5 x 7 face in bits 7..3 of rows 0..6, so neighbouring cells stay three
// pixels apart and row 7 is always empty. Every other code is blank.
extern const uint8_t overlay_font[FONT_GLYPHS][GLYPH_ROWS];
