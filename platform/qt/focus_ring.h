// A ring drawn around whichever control of a window has the focus.
#pragma once

#include <QPointer>
#include <QWidget>

namespace kelvaro {

// Sits above the window's controls, lets the pointer through, and follows the focus. Its colour
// (the palette's highlight) and its width set it apart at a glance from the frame that marks the
// default button, on every kind of control; a slider's own focus mark is only a faint rim.
class FocusRing : public QWidget {
 public:
  explicit FocusRing(QWidget* window);
  // How far the ring stands outside the control, and its width, in pixels.
  static constexpr int kGap = 1;
  static constexpr int kWidth = 3;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Follow(QWidget* focused);

  QPointer<QWidget> around_;
};

}  // namespace kelvaro
