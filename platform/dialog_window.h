// A fixed-size dialog built from a template, whose controls are addressed by number. One interface
// over each system's own window and controls: platform/qt/ (Linux) and platform/win32/ (Windows).
#pragma once

#include <memory>

#include "platform/control_messages.h"
#include "platform/dialog_template.h"
#include "platform/icon_image.h"
#include "platform/slider_reading.h"

namespace kelvaro {

class DialogWindow {
 public:
  explicit DialogWindow(const DialogTemplate& dialogTemplate);
  virtual ~DialogWindow();
  DialogWindow(const DialogWindow&) = delete;
  DialogWindow& operator=(const DialogWindow&) = delete;

  // Builds the controls once and runs OnInitDialog; a true result puts the focus in the first tab
  // stop. The window is then centred on the screen but not shown.
  void Create();
  // Creates the dialog if need be and shows it without waiting.
  void ShowModeless();
  // Creates the dialog if need be and runs it until it is ended (Escape, the close box, Close).
  int DoModal();
  // Ends the dialog as its close box does. User-interface thread only.
  void Close();

  // Sets a control's text from any thread: on the user-interface thread it happens at once;
  // another thread waits until it has been done there, with the change handling it raises. An
  // edit box raises EN_CHANGE when its text is set. Does nothing once MarkGone has been called.
  virtual void SetDlgItemText(int id, const char* text);
  // Copies at most capacity - 1 bytes of the control's text (UTF-8, never a partial character)
  // and a NUL into buffer; returns the length copied.
  int GetDlgItemText(int id, char* buffer, int capacity) const;
  long SendDlgItemMessage(int id, int message, long wParam, long lParam);
  bool IsDlgButtonChecked(int id) const;

  // Gives a slider the reader that says its positions in the user's terms to assistive
  // technology.
  void SetSliderReader(int id, SliderReader reader);
  // Gives the window the program's icon: where a system keeps icons in the program file, its
  // resource resourceId (made from the same drawing when building); elsewhere the drawing.
  void SetIcon(int resourceId, IconDrawing draw);

  // From now on SetDlgItemText returns at once without touching the dialog, from any thread.
  void MarkGone();

  // The system's window behind the dialog. Its type is known only to that system's code and its
  // tests (platform/qt/native_dialog.h, platform/win32/native_dialog.h).
  class Native;
  Native& native() const { return *native_; }

 protected:
  // Runs once the controls exist; true asks for the focus in the first tab stop.
  virtual bool OnInitDialog() { return true; }
  // A control raised a notification; runs on the user-interface thread.
  virtual void OnNotify(const NotifyHeader& header, long* result) = 0;

 private:
  std::unique_ptr<Native> native_;
};

}  // namespace kelvaro
