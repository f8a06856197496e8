// Dialog-unit conversion from the dialog font's metrics.
#include "platform/dialog_template.h"

#include <QFont>
#include <QFontMetrics>

namespace kelvaro {

namespace {

// Rounds dlu * base / divisor to the nearest pixel.
int Scale(int dlu, int base, int divisor) { return (2 * dlu * base + divisor) / (2 * divisor); }

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  // The average width of the 52 letters, rounded, as dialog units are defined.
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  baseX_ = (letters + 26) / 52;
  baseY_ = metrics.height();
}

int DialogUnits::ToPixelsX(int dlu) const { return Scale(dlu, baseX_, 4); }

int DialogUnits::ToPixelsY(int dlu) const { return Scale(dlu, baseY_, 8); }

QRect DialogUnits::ToPixels(int x, int y, int width, int height) const {
  return QRect(ToPixelsX(x), ToPixelsY(y), ToPixelsX(width), ToPixelsY(height));
}

}  // namespace kelvaro
