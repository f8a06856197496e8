// The order in which controls are read and tabbed through, and dialog units as pixels.
#include "platform/dialog_template.h"

#include <algorithm>

namespace kelvaro {

namespace {

// Two controls stand on one line when their vertical centres lie at most this far apart (dialog
// units, twice the centre): half a line of text, so that a label and the taller box beside it
// share a line while the rows of a group do not.
constexpr int kLineSlack = 8;

// Orders the controls (indices) into lines by their vertical centres, each line left to right.
void SortIntoLines(std::span<const ControlTemplate> controls, std::vector<int>& items) {
  const auto centre2 = [&](int i) { return 2 * controls[i].y + controls[i].height; };
  std::stable_sort(items.begin(), items.end(),
                   [&](int a, int b) { return centre2(a) < centre2(b); });
  for (auto line = items.begin(); line != items.end();) {
    const int first = centre2(*line);
    const auto end =
        std::find_if(line, items.end(), [&](int i) { return centre2(i) > first + kLineSlack; });
    std::stable_sort(line, end, [&](int a, int b) { return controls[a].x < controls[b].x; });
    line = end;
  }
}

bool Inside(const ControlTemplate& frame, const ControlTemplate& c) {
  const int cx2 = 2 * c.x + c.width, cy2 = 2 * c.y + c.height;
  return cx2 > 2 * frame.x && cx2 < 2 * (frame.x + frame.width) && cy2 > 2 * frame.y &&
         cy2 < 2 * (frame.y + frame.height);
}

}  // namespace

std::vector<int> ReadingOrder(std::span<const ControlTemplate> controls) {
  const int count = static_cast<int>(controls.size());
  // The group box that holds each control, by the control's centre; -1 for none.
  std::vector<int> frameOf(controls.size(), -1);
  std::vector<int> outer;
  for (int i = 0; i < count; ++i) {
    if (controls[i].kind != ControlKind::kGroupBox) {
      for (int f = 0; f < count; ++f) {
        if (controls[f].kind == ControlKind::kGroupBox && Inside(controls[f], controls[i])) {
          frameOf[i] = f;
        }
      }
    }
    if (frameOf[i] == -1) outer.push_back(i);
  }
  SortIntoLines(controls, outer);
  std::vector<int> order;
  for (int i : outer) {
    order.push_back(i);
    if (controls[i].kind != ControlKind::kGroupBox) continue;
    std::vector<int> inner;
    for (int j = 0; j < count; ++j) {
      if (frameOf[j] == i) inner.push_back(j);
    }
    SortIntoLines(controls, inner);
    order.insert(order.end(), inner.begin(), inner.end());
  }
  return order;
}

bool TakesInput(ControlKind kind) {
  switch (kind) {
    case ControlKind::kEdit:
    case ControlKind::kPushButton:
    case ControlKind::kDefaultButton:
    case ControlKind::kToggle:
    case ControlKind::kTrackbar:
      return true;
    case ControlKind::kLabel:
    case ControlKind::kValue:
    case ControlKind::kStatus:
    case ControlKind::kGroupBox:
      break;
  }
  return false;
}

std::vector<int> TabOrder(std::span<const ControlTemplate> controls) {
  std::vector<int> order;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    if (controls[i].tabStop) order.push_back(static_cast<int>(i));
  }
  for (int i : ReadingOrder(controls)) {
    const ControlTemplate& c = controls[static_cast<std::size_t>(i)];
    if (TakesInput(c.kind) && !c.tabStop) order.push_back(i);
  }
  return order;
}

int DialogUnitsToPixels(int dlu, int base, int divisor) {
  return (2 * dlu * base + divisor) / (2 * divisor);
}

}  // namespace kelvaro
