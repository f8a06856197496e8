// Trackbar notifications from QSlider's paint and mouse-release events.
#include "platform/qt/trackbar.h"

#include <QMouseEvent>

#include "platform/control_messages.h"

namespace kelvaro {

Trackbar::Trackbar(QWidget* parent, std::function<void(int code)> notify)
    : QSlider(Qt::Horizontal, parent), notify_(std::move(notify)) {
  setRange(0, 100);
  setTickPosition(QSlider::NoTicks);
}

SliderReading Trackbar::Reading(int position) const {
  if (reader_) return reader_(position);
  return {static_cast<double>(position), std::to_string(position)};
}

void Trackbar::paintEvent(QPaintEvent* event) {
  notify_(NM_CUSTOMDRAW);
  QSlider::paintEvent(event);
}

void Trackbar::mouseReleaseEvent(QMouseEvent* event) {
  QSlider::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton) notify_(NM_RELEASEDCAPTURE);
}

}  // namespace kelvaro
