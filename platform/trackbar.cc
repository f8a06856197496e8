// Trackbar notifications from QSlider's paint and mouse-release events.
#include "platform/trackbar.h"

#include <QAccessible>
#include <QMouseEvent>

#include "platform/control_messages.h"

namespace kelvaro {

Trackbar::Trackbar(QWidget* parent, std::function<void(int code)> notify)
    : QSlider(Qt::Horizontal, parent), notify_(std::move(notify)) {
  setRange(0, 100);
  words_ = Reading(value()).text;
  setTickPosition(QSlider::NoTicks);
  // The value's words are also the accessible description, which changes when they do; several
  // positions may read alike.
  connect(this, &QAbstractSlider::valueChanged, this, [this] {
    std::string words = Reading(value()).text;
    if (words == words_) return;
    words_ = std::move(words);
    QAccessibleEvent described(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&described);
  });
}

void Trackbar::SetReader(SliderReader reader) {
  reader_ = reader;
  words_ = Reading(value()).text;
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
