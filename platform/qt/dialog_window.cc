// Controls made from the template table; texts set from workers go through the GUI thread.
#include "platform/dialog_window.h"

#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xproto.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/qt/dialog_units.h"
#include "platform/qt/focus_ring.h"
#include "platform/qt/native_dialog.h"
#include "platform/qt/qt_icon.h"
#include "platform/qt/trackbar.h"
#include "platform/text_cut.h"

namespace kelvaro {

// Ends the dialog when another X client destroys its window (xdotool windowclose, xkill's
// cousins): Qt takes no notice and the program would run on without a window.
class DialogWindow::Native::WindowGone : public QAbstractNativeEventFilter {
 public:
  explicit WindowGone(Native* dialog) : dialog_(dialog) {}
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
    const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
    if (destroyed->window != dialog_->internalWinId() || destroyed->window == 0) return false;
    QMetaObject::invokeMethod(dialog_, &QDialog::reject, Qt::QueuedConnection);
    return false;
  }

 private:
  Native* dialog_;
};

DialogWindow::Native::Native(DialogWindow& owner, const DialogTemplate& dialogTemplate)
    // A main window of its own (taskbar entry, minimise box) without a maximise box.
    : QDialog(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      owner_(owner),
      template_(dialogTemplate),
      guiThread_(std::this_thread::get_id()),
      wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  InstallAccessibleControls();
  windowGone_ = std::make_unique<WindowGone>(this);
  QCoreApplication::instance()->installNativeEventFilter(windowGone_.get());
  if (wakeFd_ >= 0) {
    auto* notifier = new QSocketNotifier(wakeFd_, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { RunQueuedTexts(); });
  }
}

DialogWindow::Native::~Native() {
  QCoreApplication::instance()->removeNativeEventFilter(windowGone_.get());
  MarkGone();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void DialogWindow::Native::MarkGone() {
  {
    std::lock_guard<std::mutex> guard(queueLock_);
    gone_.store(true);
  }
  queueDone_.notify_all();
}

void DialogWindow::Native::Create() {
  if (created_) return;
  created_ = true;
  setWindowTitle(QString::fromUtf8(template_.caption));
  QFont font(QString::fromUtf8(template_.fontFamily), template_.fontPointSize);
  font.setStyleHint(QFont::SansSerif);
  setFont(font);
  const DialogUnits units(font);

  std::vector<QWidget*> inOrder;
  for (const ControlTemplate& c : template_.controls) {
    QWidget* widget = MakeControl(c);
    widget->setGeometry(units.ToPixels(c.x, c.y, c.width, c.height));
    if (TakesInput(c.kind)) {
      widget->setFocusPolicy(Qt::StrongFocus);
    } else {
      widget->setFocusPolicy(Qt::NoFocus);
      // Texts and frames take no input: the pointer reaches whatever lies beneath them, such as
      // the buttons inside a group box, which stands above them in the stacking order.
      widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    if (c.id != -1) controls_[c.id] = widget;
    inOrder.push_back(widget);
  }
  // The first control of the table lies on top, so the group boxes stay beneath what they frame.
  for (auto it = inOrder.rbegin(); it != inOrder.rend(); ++it) (*it)->raise();

  // Tab goes through the tab stops as the table orders them, then on through every other control
  // that takes input in reading order, and round again.
  for (int i : ReadingOrder(template_.controls)) {
    readingOrder_.push_back(inOrder[static_cast<std::size_t>(i)]);
  }
  std::vector<QWidget*> tabOrder;
  for (int i : TabOrder(template_.controls))
    tabOrder.push_back(inOrder[static_cast<std::size_t>(i)]);
  for (std::size_t i = 1; i < tabOrder.size(); ++i)
    QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
  NameControls(inOrder);

  new FocusRing(this);

  setFixedSize(units.ToPixelsX(template_.width), units.ToPixelsY(template_.height));
  if (owner_.OnInitDialog() && !tabOrder.empty()) tabOrder.front()->setFocus(Qt::OtherFocusReason);

  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
}

void DialogWindow::Native::NameControls(const std::vector<QWidget*>& inOrder) {
  for (std::size_t i = 0; i < template_.controls.size(); ++i) {
    const ControlTemplate& c = template_.controls[i];
    QWidget* target = c.labelFor == -1 ? nullptr : GetDlgItem(c.labelFor);
    if (!target) continue;
    if (auto* setting = dynamic_cast<SettingText*>(inOrder[i])) {
      setting->SetSlider(target);
      continue;
    }
    auto* label = qobject_cast<QLabel*>(inOrder[i]);
    if (!label) continue;
    // Also tells assistive technology which label belongs to the control.
    label->setBuddy(target);
    // A toggle is named by its face after its label ("Type:" "Julia").
    if (dynamic_cast<Toggle*>(target)) continue;
    if (!qobject_cast<QLabel*>(target) || dynamic_cast<StatusLine*>(target)) {
      // A text that the program changes is named by what it says; the status line by its label,
      // so that a new status is a change of its text alone.
      QString name = label->text();
      while (name.endsWith(u':') || name.endsWith(u' ')) name.chop(1);
      target->setAccessibleName(name);
    }
  }
  for (const SpokenName& spoken : template_.spokenNames) {
    if (QWidget* widget = GetDlgItem(spoken.id)) {
      widget->setAccessibleName(QString::fromUtf8(spoken.name));
    }
  }
}

void DialogWindow::Native::SetSliderReader(int id, SliderReader reader) {
  if (auto* trackbar = dynamic_cast<Trackbar*>(GetDlgItem(id))) trackbar->SetReader(reader);
}

QWidget* DialogWindow::Native::MakeControl(const ControlTemplate& c) {
  const QString text = QString::fromUtf8(c.text);
  const int id = c.id;
  QWidget* widget = nullptr;
  switch (c.kind) {
    case ControlKind::kEdit: {
      auto* edit = new EditBox(this);
      // textEdited is typing alone; set texts raise EN_CHANGE in SetTextNow.
      connect(edit, &QLineEdit::textEdited, this, [this, id] { Notify(id, EN_CHANGE); });
      widget = edit;
      break;
    }
    case ControlKind::kLabel:
    case ControlKind::kValue:
    case ControlKind::kStatus: {
      // The text comes once the object is complete: setting it raises an accessibility event,
      // whose interface Qt keeps for the object's lifetime, so it must see the final type.
      QLabel* label = c.kind == ControlKind::kStatus  ? new StatusLine(text, this)
                      : c.kind == ControlKind::kValue ? new SettingText(this)
                                                      : new QLabel(this);
      if (c.kind != ControlKind::kStatus) label->setText(text);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment((c.kind == ControlKind::kLabel ? Qt::AlignRight : Qt::AlignLeft) |
                          Qt::AlignTop);
      label->setWordWrap(c.kind != ControlKind::kLabel);
      widget = label;
      break;
    }
    case ControlKind::kPushButton:
    case ControlKind::kDefaultButton:
    case ControlKind::kToggle: {
      const bool dialogDefault = c.kind == ControlKind::kDefaultButton;
      QPushButton* button = c.kind == ControlKind::kToggle
                                ? static_cast<QPushButton*>(new Toggle(text, this))
                                : new PushButton(text, this, dialogDefault);
      button->setDefault(dialogDefault);
      // A push button with the focus takes over Enter and the default look from the default
      // button (a toggle never does).
      if (c.kind != ControlKind::kToggle) button->setAutoDefault(true);
      connect(button, &QPushButton::clicked, this, [this, id] { Notify(id, BN_CLICKED); });
      widget = button;
      break;
    }
    case ControlKind::kTrackbar:
      widget = new Trackbar(this, [this, id](int code) { Notify(id, code); });
      break;
    case ControlKind::kGroupBox:
      widget = new QGroupBox(text, this);
      break;
  }
  return widget;
}

void DialogWindow::Native::SetDlgItemText(int id, const char* text) {
  if (gone_.load()) return;
  if (std::this_thread::get_id() == guiThread_) {
    SetTextNow(id, text);
    return;
  }
  // The request waits in a queue guarded by our own mutex; the GUI thread is woken through an
  // eventfd. Every value crossing threads is thus ordered by that mutex alone.
  QueuedText request{id, text};
  std::unique_lock<std::mutex> lock(queueLock_);
  if (gone_.load() || wakeFd_ < 0) return;
  queue_.push_back(&request);
  const std::uint64_t one = 1;
  if (::write(wakeFd_, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) {
    queue_.pop_back();
    return;
  }
  // Once the GUI thread has taken the request it finishes it; until then the dialog may end.
  queueDone_.wait(lock, [&] { return request.done || (gone_.load() && !request.taken); });
  if (!request.done) queue_.erase(std::find(queue_.begin(), queue_.end(), &request));
}

void DialogWindow::Native::RunQueuedTexts() {
  std::uint64_t count = 0;
  while (::read(wakeFd_, &count, sizeof count) > 0) {
  }
  for (;;) {
    QueuedText* request = nullptr;
    {
      std::lock_guard<std::mutex> guard(queueLock_);
      if (queue_.empty() || gone_.load()) return;
      request = queue_.front();
      queue_.pop_front();
      request->taken = true;
    }
    SetTextNow(request->id, request->text.c_str());
    {
      std::lock_guard<std::mutex> guard(queueLock_);
      request->done = true;
    }
    queueDone_.notify_all();
  }
}

void DialogWindow::Native::SetTextNow(int id, const char* text) {
  QWidget* widget = GetDlgItem(id);
  const QString value = QString::fromUtf8(text);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setText(value);
    Notify(id, EN_CHANGE);
  } else if (auto* status = dynamic_cast<StatusLine*>(widget)) {
    status->Announce(value);
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(value);
  } else if (auto* toggle = dynamic_cast<Toggle*>(widget)) {
    toggle->SetFace(value);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(value);
  } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    group->setTitle(value);
  }
}

int DialogWindow::Native::GetDlgItemText(int id, char* buffer, int capacity) const {
  if (capacity <= 0) return 0;
  QWidget* widget = GetDlgItem(id);
  QString text;
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    text = edit->text();
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    text = label->text();
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    text = button->text();
  }
  const QByteArray bytes = text.toUtf8();
  return CopyTextCut(bytes.constData(), static_cast<std::size_t>(bytes.size()), buffer, capacity);
}

long DialogWindow::Native::SendDlgItemMessage(int id, int message, long wParam, long lParam) {
  QWidget* widget = GetDlgItem(id);
  if (auto* slider = qobject_cast<QSlider*>(widget)) {
    if (message == TBM_GETPOS) return slider->value();
    if (message == TBM_SETPOS) {
      slider->setValue(static_cast<int>(lParam));
      if (wParam) slider->update();
      return 0;
    }
  }
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    if (message == EM_SETREADONLY) {
      edit->setReadOnly(wParam != 0);
      // A read-only box takes the dialog's background, so the user sees it cannot be typed in.
      QPalette shade = palette();
      if (wParam != 0) shade.setColor(QPalette::Base, shade.color(QPalette::Window));
      edit->setPalette(shade);
      return 1;
    }
  }
  return 0;
}

bool DialogWindow::Native::IsDlgButtonChecked(int id) const {
  auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id));
  return button && button->isChecked();
}

QWidget* DialogWindow::Native::GetDlgItem(int id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void DialogWindow::Native::Notify(int id, int code) {
  const NotifyHeader header{id, code};
  long result = 0;
  owner_.OnNotify(header, &result);
}

DialogWindow::DialogWindow(const DialogTemplate& dialogTemplate)
    : native_(std::make_unique<Native>(*this, dialogTemplate)) {}

DialogWindow::~DialogWindow() = default;

void DialogWindow::Create() { native_->Create(); }

void DialogWindow::ShowModeless() {
  native_->Create();
  native_->show();
}

int DialogWindow::DoModal() {
  native_->Create();
  return native_->exec();
}

void DialogWindow::Close() { native_->reject(); }

void DialogWindow::SetDlgItemText(int id, const char* text) { native_->SetDlgItemText(id, text); }

int DialogWindow::GetDlgItemText(int id, char* buffer, int capacity) const {
  return native_->GetDlgItemText(id, buffer, capacity);
}

long DialogWindow::SendDlgItemMessage(int id, int message, long wParam, long lParam) {
  return native_->SendDlgItemMessage(id, message, wParam, lParam);
}

bool DialogWindow::IsDlgButtonChecked(int id) const { return native_->IsDlgButtonChecked(id); }

void DialogWindow::SetSliderReader(int id, SliderReader reader) {
  native_->SetSliderReader(id, reader);
}

void DialogWindow::SetIcon(int, IconDrawing draw) {
  native_->setWindowIcon(QIcon(QPixmap::fromImage(ToQImage(draw(32)))));
}

void DialogWindow::MarkGone() { native_->MarkGone(); }

}  // namespace kelvaro
