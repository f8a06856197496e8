// A dialog described as a table of controls placed in dialog units.
#pragma once

#include <QRect>
#include <span>

class QFont;

namespace kelvaro {

enum class ControlKind {
  kEdit,           // single-line edit box with a border
  kLabel,          // right-aligned static text
  kValue,          // left-aligned static text that the program changes
  kPushButton,     // push button
  kDefaultButton,  // the push button that Enter presses
  kToggle,         // check box drawn as a push button: each click flips it
  kTrackbar,       // horizontal slider, positions 0-100, no ticks
  kGroupBox,       // frame with a title
};

// One control; id -1 for controls that are never addressed.
struct ControlTemplate {
  int id;
  ControlKind kind;
  const char* text;
  int x, y, width, height;  // dialog units
  bool tabStop;
};

struct DialogTemplate {
  const char* caption;
  int width, height;  // dialog units
  const char* fontFamily;
  int fontPointSize;
  std::span<const ControlTemplate> controls;  // also the tab and stacking order
};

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
