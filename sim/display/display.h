// The console's display: one frame buffer of 512 x 272 32-bit pixels, of
// which the left 480 columns are shown. The module draws straight into it.
//
// The buffer sits between two guard bands filled with a known pattern, so a
// drawing that strays past either end is caught by guard_intact() instead of
// silently corrupting the host's heap.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace sim {

class Display {
 public:
  static constexpr int BUFFER_WIDTH = 512, VISIBLE_WIDTH = 480, HEIGHT = 272;
  static constexpr size_t BUFFER_PIXELS = size_t{BUFFER_WIDTH} * HEIGHT;
  static constexpr size_t GUARD_WORDS = 1024;
  static constexpr uint32_t GUARD_PATTERN = 0xA5C3E11Du;

  Display();

  uint32_t* frame_buffer() { return memory_.get() + GUARD_WORDS; }
  const uint32_t* frame_buffer() const { return memory_.get() + GUARD_WORDS; }
  // x in 0..511, y in 0..271.
  uint32_t pixel(int x, int y) const;

  // The console's queries. Null output pointers are skipped. A frame-buffer
  // query with a line width of 0 reports no buffer: top is null.
  int32_t get_mode(int32_t* mode, int32_t* width, int32_t* height) const;
  int32_t get_frame_buf(void** top, int32_t* line_width, int32_t* pixel_format, int32_t sync) const;

  // Test knobs: they change what the queries report, not the memory, which
  // stays 512 x 272 in 8888.
  void set_pixel_format(int32_t format) { pixel_format_ = format; }
  void set_line_width(int32_t width) { line_width_ = width; }
  void set_visible_size(int32_t width, int32_t height);
  void set_mode_query_fails(bool fails) { mode_query_fails_ = fails; }
  void set_frame_buf_query_fails(bool fails) { frame_buf_query_fails_ = fails; }

  // True when all `bytes` from `address` lie inside the frame buffer.
  bool holds(const void* address, size_t bytes) const;
  bool guard_intact() const;
  void clear(uint32_t value = 0);

  // The shown picture, at the visible size within the buffer, as 8-bit RGB:
  // the low byte of a pixel is red, then green, then blue; the top byte is
  // ignored.
  std::vector<uint8_t> visible_rgb() const;
  bool save_png(const std::filesystem::path& path) const;

 private:
  int shown_width() const;
  int shown_height() const;

  std::unique_ptr<uint32_t[]> memory_;  // guard, buffer, guard
  int32_t pixel_format_;
  int32_t line_width_ = BUFFER_WIDTH;
  int32_t visible_width_ = VISIBLE_WIDTH;
  int32_t visible_height_ = HEIGHT;
  bool mode_query_fails_ = false;
  bool frame_buf_query_fails_ = false;
};

}  // namespace sim
