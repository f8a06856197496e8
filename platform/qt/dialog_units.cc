// The dialog's base units from its font's metrics.
#include "platform/qt/dialog_units.h"

#include <QFont>
#include <QFontMetrics>

#include "platform/dialog_template.h"

namespace kelvaro {

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  // The average width of the 52 letters, rounded, as dialog units are defined.
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  baseX_ = (letters + 26) / 52;
  baseY_ = metrics.height();
}

int DialogUnits::ToPixelsX(int dlu) const { return DialogUnitsToPixels(dlu, baseX_, 4); }

int DialogUnits::ToPixelsY(int dlu) const { return DialogUnitsToPixels(dlu, baseY_, 8); }

QRect DialogUnits::ToPixels(int x, int y, int width, int height) const {
  return QRect(ToPixelsX(x), ToPixelsY(y), ToPixelsX(width), ToPixelsY(height));
}

}  // namespace kelvaro
