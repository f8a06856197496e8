// The focus ring: moved on every focus change of the application, painted as a frame only.
#include "platform/qt/focus_ring.h"

#include <QApplication>
#include <QPainter>

namespace kelvaro {

FocusRing::FocusRing(QWidget* window) : QWidget(window) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  hide();
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { Follow(now); });
}

void FocusRing::Follow(QWidget* focused) {
  if (!focused || focused == parentWidget() || focused->window() != parentWidget()) {
    around_ = nullptr;
    hide();
    return;
  }
  around_ = focused;
  const int margin = kGap + kWidth;
  const QRect area(focused->mapTo(parentWidget(), QPoint(0, 0)), focused->size());
  setGeometry(area.adjusted(-margin, -margin, margin, margin));
  raise();
  show();
  update();
}

void FocusRing::paintEvent(QPaintEvent*) {
  if (!around_) return;
  QPainter painter(this);
  QPen pen(palette().color(QPalette::Active, QPalette::Highlight), kWidth);
  pen.setJoinStyle(Qt::MiterJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  const qreal half = kWidth / 2.0;
  painter.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
}

}  // namespace kelvaro
