// Accessible interfaces of our own for the dialog, its sliders and its status line, made by a
// factory that Qt asks before its own.
#include "platform/accessible_controls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGroupBox>
#include <algorithm>
#include <cmath>

#include "platform/dialog_window.h"
#include "platform/trackbar.h"

namespace kelvaro {

namespace {

// The dialog's children in reading order instead of stacking order; while the controls are not
// built yet, Qt's own order. A point is answered with the control there rather than the group
// box around it.
class DialogAccessible : public QAccessibleWidget {
 public:
  explicit DialogAccessible(DialogWindow* dialog)
      : QAccessibleWidget(dialog, QAccessible::Dialog), dialog_(dialog) {}

  int childCount() const override {
    const auto& order = dialog_->ControlsInReadingOrder();
    return order.empty() ? QAccessibleWidget::childCount() : static_cast<int>(order.size());
  }
  QAccessibleInterface* child(int index) const override {
    const auto& order = dialog_->ControlsInReadingOrder();
    if (order.empty()) return QAccessibleWidget::child(index);
    if (index < 0 || index >= static_cast<int>(order.size())) return nullptr;
    return QAccessible::queryAccessibleInterface(order[static_cast<std::size_t>(index)]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto& order = dialog_->ControlsInReadingOrder();
    if (order.empty()) return QAccessibleWidget::indexOfChild(child);
    if (!child) return -1;
    const auto it = std::find(order.begin(), order.end(), child->object());
    return it == order.end() ? -1 : static_cast<int>(it - order.begin());
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const auto& order = dialog_->ControlsInReadingOrder();
    if (order.empty()) return QAccessibleWidget::childAt(x, y);
    QAccessibleInterface* frame = nullptr;
    for (QWidget* control : order) {
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(control);
      if (!a || control->isHidden() || !a->rect().contains(x, y)) continue;
      if (!qobject_cast<QGroupBox*>(control)) return a;
      frame = a;
    }
    return frame;
  }

 private:
  DialogWindow* dialog_;
};

// A slider whose value is the reading of its position: the number that the position means and
// the text that says it ("1152 x 768").
class TrackbarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit TrackbarAccessible(Trackbar* trackbar)
      : QAccessibleWidget(trackbar, QAccessible::Slider), trackbar_(trackbar) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text t) const override {
    // The words go out as the description too: not every accessibility bridge passes a value's
    // text on (Qt 6.4's AT-SPI bridge passes the number alone).
    const bool words = t == QAccessible::Value || (t == QAccessible::Description &&
                                                   widget()->accessibleDescription().isEmpty());
    if (words) return QString::fromStdString(trackbar_->Reading(trackbar_->value()).text);
    return QAccessibleWidget::text(t);
  }

  QVariant currentValue() const override { return trackbar_->Reading(trackbar_->value()).value; }
  // Moves to the position whose reading is nearest, as the keyboard would.
  void setCurrentValue(const QVariant& value) override {
    const double wanted = value.toDouble();
    int best = trackbar_->value();
    double bestDistance = INFINITY;
    for (int p = trackbar_->minimum(); p <= trackbar_->maximum(); ++p) {
      const double distance = std::fabs(trackbar_->Reading(p).value - wanted);
      if (distance < bestDistance) {
        best = p;
        bestDistance = distance;
      }
    }
    trackbar_->setValue(best);
  }
  QVariant maximumValue() const override { return std::max(Low(), High()); }
  QVariant minimumValue() const override { return std::min(Low(), High()); }
  // The smallest change of the reading between neighbouring positions: a value that far on is
  // always nearest to the next reading, so a screen reader's Increase and Decrease, which add it,
  // reach it.
  QVariant minimumStepSize() const override {
    double step = INFINITY;
    for (int p = trackbar_->minimum(); p < trackbar_->maximum(); ++p) {
      const double change =
          std::fabs(trackbar_->Reading(p + 1).value - trackbar_->Reading(p).value);
      if (change > 0) step = std::min(step, change);
    }
    return std::isinf(step) ? 0.0 : step;
  }

 private:
  double Low() const { return trackbar_->Reading(trackbar_->minimum()).value; }
  double High() const { return trackbar_->Reading(trackbar_->maximum()).value; }

  Trackbar* trackbar_;
};

// A toggle: a check box whose name is its label and face, and whose every action is a click.
class ToggleAccessible : public QAccessibleWidget {
 public:
  explicit ToggleAccessible(Toggle* toggle)
      : QAccessibleWidget(toggle, QAccessible::CheckBox), toggle_(toggle) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && toggle_->accessibleName().isEmpty()) {
      return toggle_->Label().isEmpty() ? toggle_->text()
                                        : toggle_->Label() + u' ' + toggle_->text();
    }
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = toggle_->isChecked();
    s.pressed = toggle_->isDown();
    return s;
  }
  QStringList actionNames() const override {
    return QStringList{pressAction(), toggleAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& name) override {
    if (!toggle_->isEnabled()) return;
    // QAbstractButton::toggle would flip the state without the click that the program acts on.
    if (name == pressAction() || name == toggleAction()) return toggle_->click();
    QAccessibleWidget::doAction(name);
  }

 private:
  Toggle* toggle_;
};

// The status line: its text is its read-only text content.
class StatusAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit StatusAccessible(StatusLine* line)
      : QAccessibleWidget(line, QAccessible::StatusBar), line_(line) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    return s;
  }

  QString text(int startOffset, int endOffset) const override {
    const QString all = line_->text();
    const int start = std::clamp(startOffset, 0, static_cast<int>(all.size()));
    const int end = endOffset < 0 ? static_cast<int>(all.size())
                                  : std::clamp(endOffset, start, static_cast<int>(all.size()));
    return all.mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(line_->text().size()); }
  // Nothing to select, no caret, no geometry per character.
  void selection(int, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
  }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* startOffset, int* endOffset) const override {
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
  }

 private:
  StatusLine* line_;
};

// Asked for every class of an object's chain, most derived first; ours are told by their C++
// type, since they add no class of their own to Qt's.
QAccessibleInterface* MakeAccessible(const QString&, QObject* object) {
  if (auto* trackbar = dynamic_cast<Trackbar*>(object)) return new TrackbarAccessible(trackbar);
  if (auto* line = dynamic_cast<StatusLine*>(object)) return new StatusAccessible(line);
  if (auto* toggle = dynamic_cast<Toggle*>(object)) return new ToggleAccessible(toggle);
  if (auto* dialog = dynamic_cast<DialogWindow*>(object)) return new DialogAccessible(dialog);
  return nullptr;
}

}  // namespace

void StatusLine::Announce(const QString& text) {
  const QString old = this->text();
  if (old == text) return;
  // QLabel raises no event of its own while the line has an accessible name (its label's).
  setText(text);
  QAccessibleTextUpdateEvent updated(this, 0, old, text);
  QAccessible::updateAccessibility(&updated);
}

Toggle::Toggle(const QString& text, QWidget* parent) : QPushButton(parent) {
  // Set once the object is a Toggle: the events they raise make Qt pick its accessible interface.
  setText(text);
  setCheckable(true);
  // Enter on a toggle presses the dialog's default button.
  setAutoDefault(false);
}

void InstallAccessibleControls() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Qt asks the factories installed last first, so ours comes before the widgets' own.
  QAccessible::installFactory(MakeAccessible);
}

}  // namespace kelvaro
