// The dialog over Qt Widgets: a QDialog whose controls are widgets made from the template table.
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

#include "platform/dialog_window.h"
#include "platform/qt/accessible_controls.h"

namespace kelvaro {

class DialogWindow::Native : public QDialog, public ReadingOrderWindow {
 public:
  Native(DialogWindow& owner, const DialogTemplate& dialogTemplate);
  ~Native() override;

  void Create();
  void SetDlgItemText(int id, const char* text);
  int GetDlgItemText(int id, char* buffer, int capacity) const;
  long SendDlgItemMessage(int id, int message, long wParam, long lParam);
  bool IsDlgButtonChecked(int id) const;
  void SetSliderReader(int id, SliderReader reader);
  void MarkGone();

  // The control with this number, or nullptr.
  QWidget* GetDlgItem(int id) const;
  // The controls in reading order, as assistive technology lists them; empty before Create.
  const std::vector<QWidget*>& ControlsInReadingOrder() const override { return readingOrder_; }

 private:
  // A control of the template's kind, its notifications wired to OnNotify.
  QWidget* MakeControl(const ControlTemplate& c);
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
  DialogWindow& owner_;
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
