// A fixed-size dialog built from a template, whose controls are addressed by number.
#pragma once

#include <QDialog>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/control_messages.h"
#include "platform/dialog_template.h"
#include "platform/qt/accessible_controls.h"
#include "platform/qt/trackbar.h"

namespace kelvaro {

class DialogWindow : public QDialog, public ReadingOrderWindow {
 public:
  explicit DialogWindow(const DialogTemplate& dialogTemplate);
  ~DialogWindow() override;

  // Builds the controls once and runs OnInitDialog; a true result puts the focus in the first tab
  // stop. The window is then centred on the screen but not shown.
  void Create();
  // Creates the dialog if need be and shows it without waiting.
  void ShowModeless();
  // Creates the dialog if need be, runs it until it is ended and returns QDialog's result.
  int DoModal();

  // Sets a control's text from any thread: on the user-interface thread it happens at once;
  // another thread waits until it has been done there. An edit box raises EN_CHANGE each time,
  // even for an unchanged text. Does nothing once MarkGone has been called.
  virtual void SetDlgItemText(int id, const char* text);
  // Copies at most capacity - 1 bytes of the control's text (UTF-8, never a partial character)
  // and a NUL into buffer; returns the length copied.
  int GetDlgItemText(int id, char* buffer, int capacity) const;
  long SendDlgItemMessage(int id, int message, long wParam, long lParam);
  bool IsDlgButtonChecked(int id) const;
  // The control with this number, or nullptr.
  QWidget* GetDlgItem(int id) const;

  // Gives a slider the reader that says its positions in the user's terms to assistive
  // technology.
  void SetSliderReader(int id, SliderReader reader);
  // The controls in reading order, as assistive technology lists them; empty before Create.
  const std::vector<QWidget*>& ControlsInReadingOrder() const override { return readingOrder_; }

  // From now on SetDlgItemText returns at once without touching the dialog, from any thread.
  // A caller waiting on another thread is released.
  void MarkGone();

 protected:
  // Runs once the controls exist; true asks for the focus in the first tab stop.
  virtual bool OnInitDialog() { return true; }
  // A control raised a notification; runs on the user-interface thread.
  virtual void OnNotify(const NotifyHeader& header, long* result) = 0;

 private:
  // A control of the template's kind, its notifications wired to OnNotify.
  QWidget* MakeControl(const ControlTemplate& c);
  static bool TakesInput(ControlKind kind);
  // Labels tied to what they name, setting texts to their sliders (inOrder: the controls in table
  // order), and the template's spoken names.
  void NameControls(const std::vector<QWidget*>& inOrder);
  void SetTextNow(int id, const char* text);
  // On the GUI thread: carries out the texts that other threads queued.
  void RunQueuedTexts();

  // A text set from another thread, waiting for the GUI thread.
  struct QueuedText {
    int id;
    std::string text;
    bool taken = false;  // the GUI thread has started it
    bool done = false;   // and finished it
  };
  // Runs OnNotify for a notification of control id.
  void Notify(int id, int code);

  class WindowGone;
  std::unique_ptr<WindowGone> windowGone_;
  const DialogTemplate& template_;
  std::map<int, QWidget*> controls_;
  std::vector<QWidget*> readingOrder_;
  bool created_ = false;
  std::atomic<bool> gone_{false};
  const std::thread::id guiThread_;
  const int wakeFd_;  // eventfd that wakes the GUI thread for queued texts
  std::mutex queueLock_;
  std::condition_variable queueDone_;
  std::deque<QueuedText*> queue_;
};

}  // namespace kelvaro
