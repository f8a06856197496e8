// A dialog described as a table of controls placed in dialog units.
#pragma once

#include <span>
#include <vector>

namespace kelvaro {

enum class ControlKind {
  kEdit,           // single-line edit box with a border
  kLabel,          // right-aligned static text
  kValue,          // left-aligned static text that the program changes
  kStatus,         // a kValue that is the dialog's status line: its changes are announced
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
  // For a label: the control it names for assistive technology, which then hears the label's
  // text without its colon ("X:" names the x box "X"); a toggle is heard by the label and its
  // face together ("Type: Julia"). For a value text: the slider whose setting it shows.
  int labelFor = -1;
};

// What assistive technology calls a control whose face is an abbreviation ("Dn": "Pan down").
struct SpokenName {
  int id;
  const char* name;
};

struct DialogTemplate {
  const char* caption;
  int width, height;  // dialog units
  const char* fontFamily;
  int fontPointSize;
  // The stacking order. The tab order starts with the tab stops in this order and goes on
  // through the other controls that take input in reading order.
  std::span<const ControlTemplate> controls;
  std::span<const SpokenName> spokenNames = {};
};

// The template's controls in reading order, as indices into controls: the group boxes and the
// controls outside them top to bottom, left to right, each group box followed by the controls
// inside it, again top to bottom, left to right.
std::vector<int> ReadingOrder(std::span<const ControlTemplate> controls);

// Whether a control of this kind takes the focus and input (edit boxes, buttons, sliders);
// texts and frames do not.
bool TakesInput(ControlKind kind);

// The tab order, as indices into controls: the tab stops in table order, then every other control
// that takes input in reading order.
std::vector<int> TabOrder(std::span<const ControlTemplate> controls);

// Rounds dlu * base / divisor to the nearest pixel, as dialog units become pixels: x through the
// dialog font's average character width (divisor 4), y through its height (divisor 8).
int DialogUnitsToPixels(int dlu, int base, int divisor);

}  // namespace kelvaro
