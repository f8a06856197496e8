// A horizontal slider that reports its mouse releases and the start of each painting.
#pragma once

#include <QSlider>
#include <functional>

#include "platform/slider_reading.h"

namespace kelvaro {

class Trackbar : public QSlider {
 public:
  // notify receives NM_RELEASEDCAPTURE or NM_CUSTOMDRAW.
  Trackbar(QWidget* parent, std::function<void(int code)> notify);

  // How positions read; without a reader a position reads as itself.
  void SetReader(SliderReader reader) { reader_ = reader; }
  SliderReading Reading(int position) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void(int code)> notify_;
  SliderReader reader_ = nullptr;
};

}  // namespace kelvaro
