// Dialog units as pixels of a Qt font.
#pragma once

#include <QRect>

class QFont;

namespace kelvaro {

// Dialog units to pixels through the font's average character width (x / 4) and height (y / 8).
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);
  int ToPixelsX(int dlu) const;
  int ToPixelsY(int dlu) const;
  QRect ToPixels(int x, int y, int width, int height) const;

 private:
  int baseX_;
  int baseY_;
};

}  // namespace kelvaro
