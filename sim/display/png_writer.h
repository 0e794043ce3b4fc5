// 8-bit RGB PNG files, for pictures of the display.
#pragma once

#include <stdint.h>

#include <filesystem>
#include <vector>

namespace sim {

// `rgb` holds width * height pixels, three bytes each, rows top to bottom.
bool write_png_rgb(const std::filesystem::path& path, int width, int height,
                   const std::vector<uint8_t>& rgb);

// Reads any PNG, converted to 8-bit RGB (alpha dropped against black).
bool read_png_rgb(const std::filesystem::path& path, int& width, int& height,
                  std::vector<uint8_t>& rgb);

}  // namespace sim
