// What assistive technology (a screen reader through the desktop's accessibility bus) learns of
// the dialog beyond Qt's defaults: children in reading order, the control under a point, sliders'
// values in the user's terms, toggles whose every action is a click, and a status line whose
// changes are announced.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QString>

namespace kelvaro {

// A static text whose changes are announced: it reports the status line role, keeps the name its
// label gives it, and each new text raises one text update (the removed text and the new one),
// the event on which a screen reader hears a status. A text set again unchanged raises nothing.
class StatusLine : public QLabel {
 public:
  using QLabel::QLabel;
  void Announce(const QString& text);
};

// A check box drawn as a push button. Assistive technology names it by its label and its face
// together ("Type: Julia"), and its press and toggle actions both click it, so the program
// hears them as it hears the pointer.
class Toggle : public QPushButton {
 public:
  Toggle(const QString& text, QWidget* parent);
  void SetLabel(const QString& label) { label_ = label; }
  const QString& Label() const { return label_; }

 private:
  QString label_;
};

// Makes Qt describe DialogWindow, Trackbar, Toggle and StatusLine objects as above. Call once a
// QApplication exists (later calls do nothing).
void InstallAccessibleControls();

}  // namespace kelvaro
