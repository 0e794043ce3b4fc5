// draw_text and its font, called directly on the simulated display (outside
// any simulated thread the display queries run in place).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "panel/overlay_font.h"
#include "panel/text_overlay.h"
#include "sim/board.h"

namespace {

constexpr uint32_t WHITE = 0xFFFFFF;
constexpr uint32_t BLACK = 0;
// Every test fills the buffer with this value first. changed_words then counts each word that
// differs from it, so background writes count as well as ink.
constexpr uint32_t UNTOUCHED = 0x5A5A5A5A;  // neither colour, so every write shows

struct Box {
  int x_first, x_last, y_first, y_last;  // inclusive; x_first > x_last for none
  int area() const {
    // An 8 by 7 cell at x 344, y 265 gives (351 - 344 + 1) * (271 - 265 + 1) = 56.
    return x_first > x_last ? 0 : (x_last - x_first + 1) * (y_last - y_first + 1);
  }
};
constexpr Box NONE = {0, -1, 0, -1};

class TextOverlay : public ::testing::Test {
 protected:
  // Each test starts from a buffer holding only UNTOUCHED, so any word draw_text writes stands
  // out.
  void SetUp() override { board.display().clear(UNTOUCHED); }

  // The word for pixel (x, y) in a buffer of the given line width.
  uint32_t at(int x, int y, int line_width = sim::Display::BUFFER_WIDTH) {
    // Words are laid out row by row at y * line_width + x. Passing a narrower line width lets the
    // clipping cases read a buffer laid out with 256 words a line.
    return board.display().frame_buffer()[static_cast<size_t>(y) * line_width + x];
  }
  size_t changed_words() {
    const uint32_t* fb = board.display().frame_buffer();
    size_t n = 0;
    // Scans all BUFFER_PIXELS words, not only the visible picture, so a write past the picture's
    // edge is counted too.
    for (size_t i = 0; i < sim::Display::BUFFER_PIXELS; ++i) n += fb[i] != UNTOUCHED;
    return n;
  }
  // Rows 0..6 of the glyph of `code`, at (x0, y0).
  void expect_cell(int x0, int y0, uint8_t code) {
    for (int r = 0; r < 7; ++r) {
      for (int k = 0; k < 8; ++k) {
        // Bit 7 of a row byte is the cell's leftmost pixel, so bit 0x80 >> k is column k. Only
        // rows 0 to 6 are compared, since row 7 is never drawn.
        const bool set = (overlay_font[code][r] & (0x80 >> k)) != 0;
        EXPECT_EQ(at(x0 + k, y0 + r), set ? WHITE : BLACK)
            << "glyph " << int{code} << " row " << r << " bit " << 7 - k;
      }
    }
  }
  sim::Board board;
};

// The column counts 8-pixel characters and the row counts pixels, so column 43 lands at x 43 * 8 =
// 344 while row 265 stays y 265; the result is the number of characters counted.
TEST_F(TextOverlay, RandAtTheOrderTextPlaceFillsItsCellsAndNothingElse) {
  EXPECT_EQ(draw_text(43, 265, "RAND", WHITE, BLACK), 4);
  for (int i = 0; i < 4; ++i) expect_cell(344 + 8 * i, 265, static_cast<uint8_t>("RAND"[i]));
  // Top row of R is F0: four white pixels, then four black.
  EXPECT_EQ(at(347, 265), WHITE);
  EXPECT_EQ(at(348, 265), BLACK);
  // Four cells of 8 by 7 make 224 words. Every pixel of each cell is written, ink or background,
  // and no word outside the cells is.
  EXPECT_EQ(changed_words(), 4u * 8 * 7);
  EXPECT_TRUE(board.display().guard_intact());
}

TEST_F(TextOverlay, RefusedDisplaysGiveMinusOneAndDrawNothing) {
  struct Case {
    const char* what;
    int32_t pixel_format;
    int32_t line_width;
    bool mode_query_fails;
    bool frame_buf_query_fails;
  };
  // Each case sets all four display settings, so nothing carries over from the case before.
  const Case cases[] = {
      {"16-bit pixels", 2, 512, false, false},
      {"pixel format 0", 0, 512, false, false},
      {"no buffer (line width 0)", 3, 0, false, false},
      {"mode query fails", 3, 512, true, false},
      {"frame-buffer query fails", 3, 512, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Display& d = board.display();
    d.set_pixel_format(c.pixel_format);
    d.set_line_width(c.line_width);
    d.set_mode_query_fails(c.mode_query_fails);
    d.set_frame_buf_query_fails(c.frame_buf_query_fails);
    // A refusal returns -1 and leaves every word at UNTOUCHED.
    EXPECT_EQ(draw_text(43, 265, "RAND", WHITE, BLACK), -1);
    EXPECT_EQ(changed_words(), 0u);
  }
}

// Where the pixels go, and how many characters count, at the edges: the
// limit is display width / 8 characters whatever the column, and clipping
// keeps every pixel inside the picture and the buffer.
TEST_F(TextOverlay, CountsAndClipsAtEveryEdge) {
  struct Case {
    const char* what;
    int32_t column, row;
    std::string text;
    int32_t width, height, line_width;
    int32_t result;
    Box drawn;  // in the buffer's own line width
  };
  // Seventy characters from column 43 still count only 480 / 8 = 60. Only x 344 to 479, that is 17
  // cells, can be seen.
  const std::string seventy(70, 'W');
  // Worked cases: a width of 476 from column 59 starts at x 472 and keeps 4 columns, and the
  // second cell at x 480 falls wholly outside. A 256-word line from column 31 keeps x 248 to 255.
  // A column of -1 hides A at x -8 to -1 and draws B at 0 to 7. A row of -3 keeps rows 0 to 3. Far
  // columns and rows draw nothing but still count their characters.
  const Case cases[] = {
      {"line row + 7 stays as it was", 0, 100, "A", 480, 272, 512, 1, {0, 7, 100, 106}},
      {"empty string", 0, 0, "", 480, 272, 512, 0, NONE},
      {"display narrower than a cell", 0, 0, "A", 7, 272, 512, 0, NONE},
      {"display of exactly one cell", 0, 0, "AB", 8, 272, 512, 1, {0, 7, 0, 6}},
      {"cut at width / 8 characters", 0, 0, "ABCDEFGHIJ", 40, 272, 512, 5, {0, 39, 0, 6}},
      {"limit counts characters, not columns", 43, 265, seventy, 480, 272, 512, 60,
       {344, 479, 265, 271}},
      {"cell across the right edge", 59, 0, "AB", 476, 272, 512, 2, {472, 475, 0, 6}},
      {"buffer line narrower than the picture", 31, 0, "AB", 480, 272, 256, 2,
       {248, 255, 0, 6}},
      {"cell across the bottom line", 0, 268, "A", 480, 272, 512, 1, {0, 7, 268, 271}},
      {"picture shorter than the buffer", 0, 196, "A", 480, 200, 512, 1, {0, 7, 196, 199}},
      {"negative column", -1, 0, "AB", 480, 272, 512, 2, {0, 7, 0, 6}},
      {"negative row", 0, -3, "A", 480, 272, 512, 1, {0, 7, 0, 3}},
      {"wholly left", -5, 10, "AB", 480, 272, 512, 2, NONE},
      {"wholly below", 0, 272, "AB", 480, 272, 512, 2, NONE},
      {"far column", INT32_MAX, 0, "AB", 480, 272, 512, 2, NONE},
      {"far negative column", INT32_MIN, 0, "AB", 480, 272, 512, 2, NONE},
      {"far negative row", 0, INT32_MIN, "AB", 480, 272, 512, 2, NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Display& d = board.display();
    // The buffer is cleared again so each case's count starts from zero, and the size and line
    // width are rewritten before every call.
    d.clear(UNTOUCHED);
    d.set_visible_size(c.width, c.height);
    d.set_line_width(c.line_width);
    EXPECT_EQ(draw_text(c.column, c.row, c.text.c_str(), WHITE, BLACK), c.result);
    for (int y = c.drawn.y_first; y <= c.drawn.y_last; ++y) {
      for (int x = c.drawn.x_first; x <= c.drawn.x_last; ++x) {
        // Every word of the expected box must be written. Together with the count check below,
        // this proves nothing outside the box is.
        ASSERT_NE(at(x, y, c.line_width), UNTOUCHED) << "x " << x << " y " << y;
      }
    }
    EXPECT_EQ(changed_words(), static_cast<size_t>(c.drawn.area()));
    EXPECT_TRUE(d.guard_intact());
  }
}

TEST_F(TextOverlay, HighBytesDrawTheGlyphOfTheirLowSevenBits) {
  // The literal is split so that B is not read as part of the \x80 hex escape. 0x80 maps to glyph
  // 0 and 0xC1 to 0x41, an A, and all four bytes count.
  EXPECT_EQ(draw_text(0, 0, "A\x80" "B\xC1", WHITE, BLACK), 4);
  expect_cell(0, 0, 'A');
  expect_cell(8, 0, 0);  // glyph 0: a background box that does not end the string
  // Glyph 0 has no ink, so its whole cell is written in the background colour.
  for (int y = 0; y < 7; ++y) {
    for (int x = 8; x < 16; ++x) EXPECT_EQ(at(x, y), BLACK);
  }
  expect_cell(16, 0, 'B');
  expect_cell(24, 0, 'A');
}

TEST(OverlayFont, TheDrawnCharactersHaveTheirExactGlyphs) {
  struct Glyph {
    char c;
    uint8_t rows[8];
  };
  const Glyph glyphs[] = {
      {'R', {0xF0, 0x88, 0x88, 0xF0, 0xA0, 0x90, 0x88, 0x00}},
      {'A', {0x20, 0x50, 0x88, 0x88, 0xF8, 0x88, 0x88, 0x00}},
      {'N', {0x88, 0xC8, 0xC8, 0xA8, 0x98, 0x98, 0x88, 0x00}},
      {'D', {0xE0, 0x50, 0x48, 0x48, 0x48, 0x50, 0xE0, 0x00}},
      {'S', {0x70, 0x88, 0x80, 0x70, 0x08, 0x88, 0x70, 0x00}},
      {'E', {0xF8, 0x80, 0x80, 0xF0, 0x80, 0x80, 0xF8, 0x00}},
      {'Q', {0x70, 0x88, 0x88, 0x88, 0xA8, 0x90, 0x68, 0x00}},
      {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {'0', {0x70, 0x88, 0x98, 0xA8, 0xC8, 0x88, 0x70, 0x00}},
      {'1', {0x20, 0x60, 0xA0, 0x20, 0x20, 0x20, 0xF8, 0x00}},
      {'2', {0x70, 0x88, 0x08, 0x10, 0x60, 0x80, 0xF8, 0x00}},
      {'3', {0x70, 0x88, 0x08, 0x30, 0x08, 0x88, 0x70, 0x00}},
      {'4', {0x10, 0x30, 0x50, 0x90, 0xF8, 0x10, 0x10, 0x00}},
      {'5', {0xF8, 0x80, 0xE0, 0x10, 0x08, 0x10, 0xE0, 0x00}},
      {'6', {0x30, 0x40, 0x80, 0xF0, 0x88, 0x88, 0x70, 0x00}},
      {'7', {0xF8, 0x88, 0x10, 0x20, 0x20, 0x20, 0x20, 0x00}},
      {'8', {0x70, 0x88, 0x88, 0x70, 0x88, 0x88, 0x70, 0x00}},
      {'9', {0x70, 0x88, 0x88, 0x78, 0x08, 0x10, 0x60, 0x00}},
      {':', {0x00, 0x00, 0x20, 0x00, 0x00, 0x20, 0x00, 0x00}},
  };
  for (const Glyph& g : glyphs) {
    for (int r = 0; r < 8; ++r) {
      // All eight rows are compared, row 7 included.
      EXPECT_EQ(overlay_font[static_cast<uint8_t>(g.c)][r], g.rows[r])
          << "'" << g.c << "' row " << r;
    }
  }
}

// The rest of printable ASCII is the project's own face; what matters is
// that it keeps the cell format and that no two characters look alike.
TEST(OverlayFont, PrintableGlyphsKeepTheCellFormatAndDiffer) {
  std::set<std::vector<uint8_t>> faces;
  for (int c = 0; c < 128; ++c) {
    const uint8_t* g = overlay_font[c];
    // Only 0x21 to 0x7E must carry ink; the space, the control codes and 0x7F must be blank.
    const bool printable = c > 0x20 && c < 0x7F;
    int ink = 0;
    for (int r = 0; r < 8; ++r) ink += g[r] != 0;
    EXPECT_EQ(ink > 0, printable) << "code " << c;
    EXPECT_EQ(g[7], 0) << "code " << c << ": row 7 is never drawn";
    // Bits 0 to 2 are the cell's three rightmost columns, which must stay blank on every drawn
    // row.
    for (int r = 0; r < 7; ++r) EXPECT_EQ(g[r] & 0x07, 0) << "code " << c << " row " << r;
    if (printable) {
      // A face already seen makes insert return false, which fails the check.
      EXPECT_TRUE(faces.insert(std::vector<uint8_t>(g, g + 8)).second) << "code " << c;
    }
  }
}

}  // namespace
