/*
 * Keeps the console's frame buffer inside a larger allocation with guard words of a fixed pattern
 * on each side, so guard_intact() can tell whether writes strayed past either end. The mode and
 * frame-buffer queries report the visible size and the buffer's layout, or fail while the matching
 * failure flag is set. Pictures leave as RGB bytes of the visible part, clamped to the buffer's
 * size.
 */
#include "sim/display/display.h"

#include <algorithm>
#include <cassert>

#include "platform/records.h"
#include "sim/display/png_writer.h"
#include "sim/errors.h"

namespace sim {

namespace {

constexpr size_t TOTAL_WORDS = Display::GUARD_WORDS * 2 + Display::BUFFER_PIXELS;

}  // namespace

Display::Display()
    : memory_(std::make_unique<uint32_t[]>(TOTAL_WORDS)), pixel_format_(PIXEL_FORMAT_8888) {
  // The buffer itself lies between the two guard runs, starting GUARD_WORDS words in.
  std::fill_n(memory_.get(), GUARD_WORDS, GUARD_PATTERN);
  std::fill_n(memory_.get() + GUARD_WORDS + BUFFER_PIXELS, GUARD_WORDS, GUARD_PATTERN);
}

uint32_t Display::pixel(int x, int y) const {
  assert(x >= 0 && x < BUFFER_WIDTH && y >= 0 && y < HEIGHT);
  // Pixels are stored row by row, BUFFER_WIDTH words a row, whatever the visible width.
  return frame_buffer()[static_cast<size_t>(y) * BUFFER_WIDTH + x];
}

int32_t Display::get_mode(int32_t* mode, int32_t* width, int32_t* height) const {
  if (mode_query_fails_) return ERROR_DISPLAY;
  // The mode is always reported as 0.
  if (mode != nullptr) *mode = 0;
  if (width != nullptr) *width = visible_width_;
  if (height != nullptr) *height = visible_height_;
  return 0;
}

int32_t Display::get_frame_buf(void** top, int32_t* line_width, int32_t* pixel_format,
                               int32_t /*sync: there is one buffer and no vertical blank*/) const {
  if (frame_buf_query_fails_) return ERROR_DISPLAY;
  // The buffer's address is reported as null while no line width has been set.
  if (top != nullptr) *top = line_width_ == 0 ? nullptr : memory_.get() + GUARD_WORDS;
  if (line_width != nullptr) *line_width = line_width_;
  if (pixel_format != nullptr) *pixel_format = pixel_format_;
  return 0;
}

void Display::set_visible_size(int32_t width, int32_t height) {
  visible_width_ = width;
  visible_height_ = height;
}

bool Display::holds(const void* address, size_t bytes) const {
  // Compare as integers: the language gives no order to pointers into
  // different objects, and the address may well lie outside the buffer.
  auto at = reinterpret_cast<uintptr_t>(address);
  // True when the whole byte range lies inside the buffer; a range of zero bytes right at its end
  // also counts.
  auto first = reinterpret_cast<uintptr_t>(frame_buffer());
  auto size = BUFFER_PIXELS * sizeof(uint32_t);
  // at - first is checked against size before size - (at - first) is taken, so the unsigned
  // subtraction cannot wrap: one byte at first + size gives false.
  return at >= first && at - first <= size && bytes <= size - (at - first);
}

bool Display::guard_intact() const {
  auto is_pattern = [](uint32_t word) { return word == GUARD_PATTERN; };
  const uint32_t* before = memory_.get();
  const uint32_t* after = frame_buffer() + BUFFER_PIXELS;
  return std::all_of(before, before + GUARD_WORDS, is_pattern) &&
         std::all_of(after, after + GUARD_WORDS, is_pattern);
}

void Display::clear(uint32_t value) { std::fill_n(frame_buffer(), BUFFER_PIXELS, value); }

// A visible size larger than the buffer, or negative, is clamped to what the buffer can show.
int Display::shown_width() const { return std::clamp<int32_t>(visible_width_, 0, BUFFER_WIDTH); }

int Display::shown_height() const { return std::clamp<int32_t>(visible_height_, 0, HEIGHT); }

std::vector<uint8_t> Display::visible_rgb() const {
  const int width = shown_width(), height = shown_height();
  std::vector<uint8_t> rgb;
  rgb.reserve(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Red is the low byte of a pixel, then green, then blue; the top byte is dropped.
      uint32_t p = pixel(x, y);
      rgb.push_back(static_cast<uint8_t>(p));
      rgb.push_back(static_cast<uint8_t>(p >> 8));
      rgb.push_back(static_cast<uint8_t>(p >> 16));
    }
  }
  return rgb;
}

bool Display::save_png(const std::filesystem::path& path) const {
  return write_png_rgb(path, shown_width(), shown_height(), visible_rgb());
}

}  // namespace sim
