// The dialog's controls as assistive technology (a screen reader on the desktop's accessibility
// bus) meets them beyond Qt's defaults: children in reading order, the control under a point,
// boxes whose text reads whole, sliders in the user's terms, toggles that say their face, a
// default button that stays the dialog's, and a status line whose every new text is spoken.
#pragma once

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <chrono>
#include <deque>
#include <vector>

namespace kelvaro {

// A window that tells assistive technology the order in which its controls are read.
class ReadingOrderWindow {
 public:
  // The controls in reading order; empty while they are not built.
  virtual const std::vector<QWidget*>& ControlsInReadingOrder() const = 0;

 protected:
  ~ReadingOrderWindow() = default;
};

// A single-line edit box. It tells assistive technology of its focus before its own text and
// selection events (which Qt raises first), so that a screen reader reads it from its name on;
// an edit made through assistive technology reaches the program as typing does.
class EditBox : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;
  // Where the caret is drawn, in the box.
  QRect CaretRect() const { return cursorRect(); }
  // Replaces the text and raises textEdited, as typing would.
  void EditAsTyped(const QString& text, int caret);

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};

// A push button. Only the dialog's default button reports itself as the default to assistive
// technology: Qt hands the default look to whichever push button has the focus and tells no one
// when it moves on, so a screen reader would keep a stale answer.
class PushButton : public QPushButton {
 public:
  PushButton(const QString& text, QWidget* parent, bool dialogDefault);
  bool DialogDefault() const { return dialogDefault_; }

 private:
  bool dialogDefault_;
};

// A check box drawn as a push button: each click flips it and the program sets its face ("Julia",
// "Mandelbrot"). Assistive technology hears it as a button named by its face, after its label
// ("Type: Julia"); a new face while it has the focus is told as the focus landing on it anew,
// the one way that Orca 43 speaks a change of a focused control's name through Qt 6.4.
class Toggle : public QPushButton {
 public:
  Toggle(const QString& face, QWidget* parent);
  void SetFace(const QString& face);
};

// The dialog's status line. Each new text is announced to assistive technology without moving
// the focus: as a notification inside the status bar (a child object whose name is that text),
// which Orca speaks when it appears; the line's text is always the text shown. Texts come faster
// than anyone can listen only in bursts (Rando's trials set six a trial); there the announcements
// are paced: a burst of up to kBurst texts is announced whole, beyond it one text (the latest)
// every kPace. A text set again unchanged raises nothing. A text longer than the line has room
// for is drawn smaller, down to kSmallest of the font's size, wrapped at words or anywhere in a
// word (a path has no spaces); still too long, its middle gives way to "...", so that both its
// start and its end (the reason) stay in sight.
class StatusLine : public QLabel {
 public:
  static constexpr int kBurst = 24;
  static constexpr int kPaceMs = 250;

  StatusLine(const QString& text, QWidget* parent);
  ~StatusLine() override;
  // Shows text at once; assistive technology hears of it as the pace allows.
  void Announce(const QString& text);
  // The latest announcement, or 0 before the first.
  QAccessible::Id LatestAnnouncement() const {
    return announcements_.empty() ? 0 : announcements_.back();
  }

  static constexpr double kSmallest = 0.7;
  // How the text is drawn: the font and the text shown, which fit the line's contents rectangle.
  struct Fitted {
    QFont font;
    QString shown;
  };
  Fitted Fit() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Announces the text shown, if assistive technology has not heard it yet.
  void Tell();

  QString told_;               // the text assistive technology last heard
  double allowance_ = kBurst;  // announcements that may go out at once
  std::chrono::steady_clock::time_point refilled_;
  QTimer* wait_;  // runs while a text waits for its turn
  // Recent announcements stay alive for a screen reader that reads them late.
  std::deque<QAccessible::Id> announcements_;
};

// A text beside a slider that shows the slider's setting ("2.17"); assistive technology hears it
// as controlled by that slider, not as an unrelated label.
class SettingText : public QLabel {
 public:
  using QLabel::QLabel;
  void SetSlider(QWidget* slider) { slider_ = slider; }
  QWidget* Slider() const { return slider_; }

 private:
  QWidget* slider_ = nullptr;
};

// Makes Qt describe the dialog and the controls above (and Trackbar) as said. Call once a
// QApplication exists (later calls do nothing).
void InstallAccessibleControls();

}  // namespace kelvaro
