// Runs the real main dialog for a test: fresh record, shown dialog, a log of every text it was set.
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/create_thread.h"
#include "platform/qt/native_dialog.h"
#include "tests/support/fake_opener.h"
#include "tests/support/folder_state.h"
#include "ui/main_dlg.h"

// The main dialog, recording each SetDlgItemText call (id, text) as it is made, from any thread,
// and each notification that its controls raise.
class RecordingDlg : public CMainDlg {
 public:
  void SetDlgItemText(int id, const char* text) override;
  std::vector<std::pair<int, std::string>> Log() const;
  // The texts set into one control, oldest first.
  std::vector<std::string> TextsOf(int id) const;
  // The controls that raised this notification since the log was last cleared, oldest first.
  std::vector<int> Raised(int code) const;
  void ClearLog();

 protected:
  void OnNotify(const kelvaro::NotifyHeader& header, long* result) override;

 private:
  mutable std::mutex logLock_;
  std::vector<std::pair<int, std::string>> log_;
  std::vector<kelvaro::NotifyHeader> notifications_;  // user-interface thread only
};

// A clock reading of minute 1, second 23: seed 23, whose first search trial passes in both Julia
// and Mandelbrot mode, so a Rando job ends quickly.
void QuickSearch(int* minute, int* second);

// For a data-driven test: a column "button" with a row for GO! and one for Rando.
void AddGoAndRandoRows();

// A thread starter that starts nothing, as when the system has no thread to spare (EAGAIN).
bool NoThreads(kelvaro::ThreadProc proc, void* parameter, std::string* error);

class DialogHarness {
 public:
  // Waits for any job, restores the record's defaults and the real clock and thread starter,
  // then shows a new dialog in a fresh current folder and waits for its first painting.
  bool Start();
  // Start(), then what the suites that run jobs want: the stand-in opener's record cleared, the
  // quick-search clock and the smallest size, 384 x 256, so that every job ends quickly.
  bool StartForJobs();
  // Waits (bounded) for the job to end and destroys the dialog. False if a job is still running;
  // the dialog is then kept, marked gone, so the worker never reaches freed memory.
  bool Finish();

  RecordingDlg& dlg() { return *dlg_; }
  // The dialog's window and a control's widget, as the Qt implementation made them.
  kelvaro::DialogWindow::Native& window() const { return dlg_->native(); }
  QWidget* Control(int id) const { return window().GetDlgItem(id); }
  QLineEdit* Edit(int id) const;
  QPushButton* Button(int id) const;
  QSlider* Slider(int id) const;
  // The control's text as the program reads it.
  std::string Text(int id) const;

  // Input as a person gives it: the pointer at a place in the window, routed by Qt to whatever
  // lies there, and keys to whatever has the focus.
  //
  // Where the control lies in the window, from its template rectangle in dialog units.
  QRect Rect(int id) const;
  // The centre of a slider's thumb, in the window.
  QPoint ThumbCentre(int id) const;
  void ClickAt(QPoint pos);
  // A click at the centre of the control's template rectangle.
  void Click(int id);
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  // Clicks into a box and empties it: select all, delete.
  void Clear(int id);
  // Clears the box, then types text into it key by key.
  void Type(int id, const QString& text);
  // Clicks a slider's thumb and moves it to position with the keyboard (Home, then Right steps),
  // then waits for its repaint; false if it did not get there or was not repainted.
  bool MoveSlider(int id, int position);
  // Processes events until no job runs, for at most timeoutMs.
  static bool WaitIdle(int timeoutMs = 60000);
  // The folder made current for this test.
  QString Folder() const { return dir_->path(); }

 private:
  std::unique_ptr<RecordingDlg> dlg_;
  std::unique_ptr<QTemporaryDir> dir_;
};

// The base of the suites that run jobs from the dialog: every test gets a fresh dialog from
// StartForJobs and ends with Finish.
class JobsSuite : public QObject {
  Q_OBJECT

 protected:
  DialogHarness h;

 private slots:
  void init() { QVERIFY(h.StartForJobs()); }
  void cleanup() { QVERIFY(h.Finish()); }
};

// A failed comparison of two folder snapshots names each entry, what it is and its size.
template <>
char* QTest::toString(const std::map<std::string, Entry>& entries);
