/*
 * Wraps libpng's simplified API to write a packed 8-bit RGB buffer to a PNG file, and to read any
 * PNG back converted to 8-bit RGB. Both report failure as false rather than throwing.
 */
#include "sim/display/png_writer.h"

#include <png.h>

#include <cstring>

namespace sim {

// libpng's simplified interface reports errors through the image record
// instead of longjmp, which keeps C++ objects on the stack safe.

bool write_png_rgb(const std::filesystem::path& path, int width, int height,
                   const std::vector<uint8_t>& rgb) {
  if (width <= 0 || height <= 0) return false;
  // The buffer must hold exactly three bytes per pixel; for example, 480 x 272 needs 391,680
  // bytes. Multiplying in size_t keeps the product from overflowing int.
  if (rgb.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 3) return false;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  // A row stride of 0 makes libpng take rows as width * 3 bytes with no padding.
  int ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
  png_image_free(&image);
  return ok != 0;
}

bool read_png_rgb(const std::filesystem::path& path, int& width, int& height,
                  std::vector<uint8_t>& rgb) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return false;
  }
  // The outputs are assigned only on success, so a failed read leaves the caller's values
  // untouched.
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  rgb = std::move(pixels);
  return true;
}

}  // namespace sim
