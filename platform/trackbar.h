// A horizontal slider that reports its mouse releases and the start of each painting.
#pragma once

#include <QSlider>
#include <functional>

namespace kelvaro {

class Trackbar : public QSlider {
 public:
  // notify receives NM_RELEASEDCAPTURE or NM_CUSTOMDRAW.
  Trackbar(QWidget* parent, std::function<void(int code)> notify);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void(int code)> notify_;
};

}  // namespace kelvaro
