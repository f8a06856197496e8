// The dialog harness: record reset, fresh dialog, keyboard and mouse helpers, bounded waits.
#include "tests/support/dialog_harness.h"

#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWindow>
#include <cerrno>
#include <cstring>

#include "jobs/random_search.h"
#include "jobs/render_job.h"
#include "platform/create_thread.h"
#include "platform/qt/dialog_units.h"
#include "ui/control_ids.h"
#include "ui/main_dialog_template.h"

void RecordingDlg::SetDlgItemText(int id, const char* text) {
  {
    std::lock_guard<std::mutex> guard(logLock_);
    log_.emplace_back(id, text);
  }
  CMainDlg::SetDlgItemText(id, text);
}

std::vector<std::pair<int, std::string>> RecordingDlg::Log() const {
  std::lock_guard<std::mutex> guard(logLock_);
  return log_;
}

std::vector<std::string> RecordingDlg::TextsOf(int id) const {
  std::vector<std::string> texts;
  for (const auto& [logged, text] : Log()) {
    if (logged == id) texts.push_back(text);
  }
  return texts;
}

std::vector<int> RecordingDlg::Raised(int code) const {
  std::vector<int> ids;
  for (const kelvaro::NotifyHeader& n : notifications_) {
    if (n.code == code) ids.push_back(n.idFrom);
  }
  return ids;
}

void RecordingDlg::ClearLog() {
  std::lock_guard<std::mutex> guard(logLock_);
  log_.clear();
  notifications_.clear();
}

void RecordingDlg::OnNotify(const kelvaro::NotifyHeader& header, long* result) {
  notifications_.push_back(header);
  CMainDlg::OnNotify(header, result);
}

void QuickSearch(int* minute, int* second) {
  *minute = 1;
  *second = 23;
}

void AddGoAndRandoRows() {
  QTest::addColumn<int>("button");
  QTest::newRow("GO!") << int(IDC_GO);
  QTest::newRow("Rando") << int(IDC_RANDO);
}

bool NoThreads(kelvaro::ThreadProc, void*, std::string* error) {
  *error = std::strerror(EAGAIN);
  return false;
}

bool DialogHarness::Start() {
  if (!WaitIdle()) return false;
  // The defaults exactly as the program starts with them.
  g_renderJob.InitRenderJob();
  kelvaro::SetTimeOfDayReader(nullptr);
  kelvaro::SetThreadStarter(nullptr);
  dir_ = std::make_unique<QTemporaryDir>();
  if (!dir_->isValid() || !QDir::setCurrent(dir_->path())) return false;
  dlg_ = std::make_unique<RecordingDlg>();
  dlg_->ShowModeless();
  window().activateWindow();
  if (!QTest::qWaitForWindowExposed(&window())) return false;
  return QTest::qWaitFor([this] { return Text(IDC_GAMMA) == "2.17"; }, 5000);
}

bool DialogHarness::StartForJobs() {
  if (!Start()) return false;
  SharedOpener().Clear();
  kelvaro::SetTimeOfDayReader(QuickSearch);
  return MoveSlider(IDC_RESOLUTION_SLIDER, 0);
}

bool DialogHarness::Finish() {
  const bool idle = WaitIdle();
  if (!idle) {
    dlg_->MarkGone();
    (void)dlg_.release();
  }
  dlg_.reset();
  QDir::setCurrent(QDir::tempPath());
  dir_.reset();
  return idle;
}

QLineEdit* DialogHarness::Edit(int id) const { return qobject_cast<QLineEdit*>(Control(id)); }

QPushButton* DialogHarness::Button(int id) const { return qobject_cast<QPushButton*>(Control(id)); }

QSlider* DialogHarness::Slider(int id) const { return qobject_cast<QSlider*>(Control(id)); }

std::string DialogHarness::Text(int id) const {
  char buffer[1024];
  dlg_->GetDlgItemText(id, buffer, sizeof buffer);
  return buffer;
}

QRect DialogHarness::Rect(int id) const {
  const kelvaro::DialogUnits units(window().font());
  for (const kelvaro::ControlTemplate& c : kelvaro::kMainDialogTemplate.controls) {
    if (c.id == id) return units.ToPixels(c.x, c.y, c.width, c.height);
  }
  return {};
}

QPoint DialogHarness::ThumbCentre(int id) const {
  const QSlider* slider = Slider(id);
  QStyleOptionSlider option;
  option.initFrom(slider);
  option.orientation = slider->orientation();
  option.minimum = slider->minimum();
  option.maximum = slider->maximum();
  option.sliderPosition = slider->sliderPosition();
  option.sliderValue = slider->value();
  option.tickPosition = slider->tickPosition();
  option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
  const QRect thumb =
      slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
  return slider->mapTo(&window(), thumb.center());
}

void DialogHarness::ClickAt(QPoint pos) {
  QTest::mouseClick(window().windowHandle(), Qt::LeftButton, Qt::NoModifier, pos);
}

void DialogHarness::Click(int id) { ClickAt(Rect(id).center()); }

void DialogHarness::Key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QTest::keyClick(window().windowHandle(), key, modifiers);
}

void DialogHarness::Clear(int id) {
  Click(id);
  Key(Qt::Key_A, Qt::ControlModifier);
  Key(Qt::Key_Delete);
}

void DialogHarness::Type(int id, const QString& text) {
  Clear(id);
  // keyClick takes ASCII only; any other character comes as the text of a key press, as an
  // input method gives it (a surrogate pair as one press).
  QWindow* handle = window().windowHandle();
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i].unicode() < 0x80) {
      QTest::keyClick(handle, text[i].toLatin1());
      continue;
    }
    const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    QTest::sendKeyEvent(QTest::Click, handle, Qt::Key_unknown, text.mid(i, n), Qt::NoModifier);
    i += n - 1;
  }
}

namespace {

// Notes that a widget has been painted.
class PaintWatch : public QObject {
 public:
  bool painted = false;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return false;
  }
};

}  // namespace

bool DialogHarness::MoveSlider(int id, int position) {
  QSlider* slider = Slider(id);
  PaintWatch watch;
  slider->installEventFilter(&watch);
  ClickAt(ThumbCentre(id));
  Key(Qt::Key_Home);
  for (int i = 0; i < position; ++i) Key(Qt::Key_Right);
  const bool painted = QTest::qWaitFor([&watch] { return watch.painted; }, 5000);
  slider->removeEventFilter(&watch);
  return painted && slider->value() == position;
}

bool DialogHarness::WaitIdle(int timeoutMs) {
  return QTest::qWaitFor([] { return g_renderJob.busy.load() == 0; }, timeoutMs);
}

template <>
char* QTest::toString(const std::map<std::string, Entry>& entries) {
  return qstrdup(ShowSnapshot(entries).c_str());
}
