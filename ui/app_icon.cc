// Draws the icon in code: escape counts of a coarse Mandelbrot view mapped to four colours.
#include "ui/app_icon.h"

#include <cstdint>
#include <iterator>

namespace {

// The standard 16-colour palette, in its usual order.
constexpr std::uint32_t kPalette[16] = {
    0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080, 0xFF008080, 0xFFC0C0C0,
    0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF,
};
constexpr int kBlack = 0;
constexpr int kDarkBlue = 4;
constexpr int kTeal = 6;
constexpr int kLightGrey = 7;
constexpr int kGrey = 8;

int EscapeCount(double cx, double cy, int limit) {
  double zx = 0.0, zy = 0.0;
  for (int n = 0; n < limit; ++n) {
    const double xx = zx * zx, yy = zy * zy;
    if (xx + yy > 4.0) return n;
    zy = 2.0 * zx * zy + cy;
    zx = xx - yy + cx;
  }
  return limit;
}

}  // namespace

kelvaro::IconImage MakeAppIconImage(int size) {
  const int kSize = size;
  constexpr int kLimit = 40;
  kelvaro::IconImage image;
  image.size = kSize;
  image.palette.assign(std::begin(kPalette), std::end(kPalette));
  image.pixels.resize(static_cast<std::size_t>(kSize) * static_cast<std::size_t>(kSize));
  for (int row = 0; row < kSize; ++row) {
    for (int col = 0; col < kSize; ++col) {
      const double cx = -2.05 + 2.6 * (col + 0.5) / kSize;
      const double cy = -1.3 + 2.6 * (row + 0.5) / kSize;
      const int n = EscapeCount(cx, cy, kLimit);
      int index = kBlack;
      if (n == kLimit) {
        index = kDarkBlue;
      } else if (n >= 10) {
        index = kLightGrey;
      } else if (n >= 5) {
        index = kGrey;
      } else if (n >= 3) {
        index = kTeal;
      }
      image.pixels[static_cast<std::size_t>(row * kSize + col)] = static_cast<std::uint8_t>(index);
    }
  }
  return image;
}
