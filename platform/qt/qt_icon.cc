// Palette indices copied pixel by pixel into an 8-bit indexed QImage.
#include "platform/qt/qt_icon.h"

namespace kelvaro {

QImage ToQImage(const IconImage& icon) {
  QImage image(icon.size, icon.size, QImage::Format_Indexed8);
  image.setColorCount(static_cast<int>(icon.palette.size()));
  for (std::size_t i = 0; i < icon.palette.size(); ++i) {
    image.setColor(static_cast<int>(i), icon.palette[i]);
  }
  for (int row = 0; row < icon.size; ++row) {
    for (int col = 0; col < icon.size; ++col) {
      image.setPixel(col, row, icon.pixels[static_cast<std::size_t>(row * icon.size + col)]);
    }
  }
  return image;
}

}  // namespace kelvaro
