// What assistive technology (a screen reader through the desktop's accessibility bus) learns of
// the dialog beyond Qt's defaults: children in reading order, sliders' values in the user's terms
// and a status line whose changes are announced.
#pragma once

#include <QLabel>
#include <QString>

namespace kelvaro {

// A static text whose every change is announced, also a text set again unchanged: it reports the
// status line role, and each change raises a name change and a text update (the removed text,
// then the new one), the events on which screen readers speak a status.
class StatusLine : public QLabel {
 public:
  using QLabel::QLabel;
  void Announce(const QString& text);
};

// Makes Qt describe DialogWindow, Trackbar and StatusLine objects as above. Call once a
// QApplication exists (later calls do nothing).
void InstallAccessibleControls();

}  // namespace kelvaro
