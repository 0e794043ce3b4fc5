/*
 * Exercises the simulated Display on its own: the mode and frame-buffer queries with their
 * defaults, the knobs that change those answers or make the queries fail, the byte-range check and
 * the guard words on both sides of the buffer, and the conversion of the visible area to RGB bytes
 * and a PNG file. Each test builds a fresh Display, so knob settings never carry from one test to
 * the next.
 */
#include "sim/display/display.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/records.h"
#include "sim/display/png_writer.h"
#include "sim/errors.h"

namespace sim {
namespace {

// By default the visible mode is 480 by 272 inside a buffer whose rows are 512 pixels apart, and a
// null output pointer is skipped rather than written, so each call still returns 0.
TEST(Display, QueriesReportTheBufferAndSkipNullOutputs) {
  Display display;
  int32_t mode = -1, width = -1, height = -1;
  EXPECT_EQ(display.get_mode(&mode, &width, &height), 0);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(width, 480);
  EXPECT_EQ(height, 272);
  EXPECT_EQ(display.get_mode(nullptr, nullptr, &height), 0);

  void* top = nullptr;
  int32_t line_width = -1, format = -1;
  EXPECT_EQ(display.get_frame_buf(&top, &line_width, &format, 0), 0);
  EXPECT_EQ(top, display.frame_buffer());
  EXPECT_EQ(line_width, 512);
  EXPECT_EQ(format, PIXEL_FORMAT_8888);
  EXPECT_EQ(display.get_frame_buf(nullptr, nullptr, &format, 1), 0);
  // (511, 271) is the last pixel of the 512 by 272 buffer, so a fresh display starts zeroed right
  // to its end.
  EXPECT_EQ(display.pixel(511, 271), 0u);
}

TEST(Display, KnobsChangeWhatTheQueriesReport) {
  Display display;
  display.set_pixel_format(0);
  display.set_line_width(0);
  display.set_visible_size(360, 200);
  void* top = display.frame_buffer();
  int32_t line_width = -1, format = -1, width = -1, height = -1;
  // top starts out pointing at the buffer, so the null it ends with proves the query wrote it.
  EXPECT_EQ(display.get_frame_buf(&top, &line_width, &format, 0), 0);
  EXPECT_EQ(top, nullptr);  // a zero line width means no buffer
  EXPECT_EQ(line_width, 0);
  EXPECT_EQ(format, 0);
  EXPECT_EQ(display.get_mode(nullptr, &width, &height), 0);
  EXPECT_EQ(width, 360);
  EXPECT_EQ(height, 200);

  // Once failing, both queries return ERROR_DISPLAY and write nothing; the sum is 4 * 77 = 308
  // only if every output kept its 77.
  display.set_mode_query_fails(true);
  display.set_frame_buf_query_fails(true);
  width = height = line_width = format = 77;
  // Reset to null so that, with nothing written, it must still be null afterwards.
  top = nullptr;
  EXPECT_EQ(display.get_mode(nullptr, &width, &height), ERROR_DISPLAY);
  EXPECT_EQ(display.get_frame_buf(&top, &line_width, &format, 0), ERROR_DISPLAY);
  EXPECT_EQ(width + height + line_width + format, 4 * 77);  // untouched
  EXPECT_EQ(top, nullptr);
}

// holds(p, n) is true only when all n bytes from p lie inside the BUFFER_PIXELS * 4 bytes of the
// buffer.
TEST(Display, HoldsOnlyTheBufferAndGuardsCatchStrayWrites) {
  Display display;
  uint32_t* buffer = display.frame_buffer();
  const size_t bytes = Display::BUFFER_PIXELS * 4;
  EXPECT_TRUE(display.holds(buffer, bytes));
  // The last pixel's 4 bytes end exactly at the buffer's end, which still counts as inside.
  EXPECT_TRUE(display.holds(buffer + Display::BUFFER_PIXELS - 1, 4));
  EXPECT_FALSE(display.holds(buffer, bytes + 1));
  EXPECT_FALSE(display.holds(buffer - 1, 4));
  EXPECT_FALSE(display.holds(buffer + Display::BUFFER_PIXELS, 1));
  EXPECT_FALSE(display.holds(buffer + 1, SIZE_MAX));  // no wrap around

  display.clear(0xFFFFFFFF);
  EXPECT_EQ(display.pixel(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(display.pixel(511, 271), 0xFFFFFFFFu);
  EXPECT_TRUE(display.guard_intact());
  // This element is the guard word just after the buffer, so guard_intact sees the change.
  buffer[Display::BUFFER_PIXELS] = 0;  // one pixel past the end
  EXPECT_FALSE(display.guard_intact());

  // A second display keeps the broken trailing guard from hiding the test of the leading one.
  Display other;
  other.frame_buffer()[-1] = 0;
  EXPECT_FALSE(other.guard_intact());
}

// visible_rgb packs each visible pixel as red, green, blue from its low byte upward, row by row;
// 0x00332211, for example, becomes 0x11, 0x22, 0x33.
TEST(Display, PngHoldsTheVisiblePictureWithRedInTheLowByte) {
  Display display;
  display.set_visible_size(3, 2);
  uint32_t* buffer = display.frame_buffer();
  buffer[0] = 0xFF0000FF;                          // red; the top byte is ignored
  buffer[1] = 0x0000FF00;                          // green
  buffer[2] = 0x00FF0000;                          // blue
  buffer[3] = 0x00FFFFFF;                          // beyond the visible width
  // Index 512 + 2 = 514 is visible pixel (2, 1), which fills the last three expected bytes.
  buffer[Display::BUFFER_WIDTH + 2] = 0x00332211;  // second row, by the buffer's stride

  // 3 by 2 pixels at 3 bytes each is 18 bytes: red, green and blue on the first row, then two
  // black pixels and 11 22 33.
  const std::vector<uint8_t> expected = {0xFF, 0, 0, 0, 0xFF, 0, 0,    0,    0xFF,  //
                                         0,    0, 0, 0, 0,    0, 0x11, 0x22, 0x33};
  EXPECT_EQ(display.visible_rgb(), expected);

  auto path = std::filesystem::path(::testing::TempDir()) / "display_test.png";
  ASSERT_TRUE(display.save_png(path));
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(read_png_rgb(path, width, height, rgb));
  EXPECT_EQ(width, 3);
  EXPECT_EQ(height, 2);
  EXPECT_EQ(rgb, expected);
  std::filesystem::remove(path);

  EXPECT_FALSE(read_png_rgb(path, width, height, rgb));  // gone
  // A 2 by 2 picture needs 2 * 2 * 3 = 12 bytes, but expected holds 18, so the write is refused.
  EXPECT_FALSE(write_png_rgb(path, 2, 2, expected));     // wrong pixel count
}

}  // namespace
}  // namespace sim
