// A square picture of palette indices: how the program draws its icon for every system.
#pragma once

#include <cstdint>
#include <vector>

namespace kelvaro {

struct IconImage {
  int size = 0;                        // width and height in pixels
  std::vector<std::uint32_t> palette;  // 0xAARRGGBB
  std::vector<std::uint8_t> pixels;    // size * size indices into palette, rows top first

  std::uint32_t Colour(int x, int y) const {
    return palette[pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) +
                          static_cast<std::size_t>(x)]];
  }
};

// Draws the icon at size x size pixels, each size at its own resolution.
using IconDrawing = IconImage (*)(int size);

}  // namespace kelvaro
