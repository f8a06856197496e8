// Controls made from the template table; texts set from workers go through the GUI thread.
#include "platform/dialog_window.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/text_cut.h"
#include "platform/trackbar.h"

namespace kelvaro {

DialogWindow::DialogWindow(const DialogTemplate& dialogTemplate)
    // A main window of its own (taskbar entry, minimise box) without a maximise box.
    : QDialog(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      template_(dialogTemplate),
      guiThread_(std::this_thread::get_id()),
      wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (wakeFd_ >= 0) {
    auto* notifier = new QSocketNotifier(wakeFd_, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { RunQueuedTexts(); });
  }
}

DialogWindow::~DialogWindow() {
  MarkGone();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void DialogWindow::MarkGone() {
  {
    std::lock_guard<std::mutex> guard(queueLock_);
    gone_.store(true);
  }
  queueDone_.notify_all();
}

void DialogWindow::Create() {
  if (created_) return;
  created_ = true;
  setWindowTitle(QString::fromUtf8(template_.caption));
  QFont font(QString::fromUtf8(template_.fontFamily), template_.fontPointSize);
  font.setStyleHint(QFont::SansSerif);
  setFont(font);
  const DialogUnits units(font);

  QWidget* firstTabStop = nullptr;
  QWidget* previousTabStop = nullptr;
  std::vector<QWidget*> inOrder;
  for (const ControlTemplate& c : template_.controls) {
    QWidget* widget = MakeControl(c);
    widget->setGeometry(units.ToPixels(c.x, c.y, c.width, c.height));
    if (c.tabStop) {
      widget->setFocusPolicy(Qt::StrongFocus);
      if (previousTabStop) QWidget::setTabOrder(previousTabStop, widget);
      if (!firstTabStop) firstTabStop = widget;
      previousTabStop = widget;
    } else if (c.kind == ControlKind::kLabel || c.kind == ControlKind::kValue ||
               c.kind == ControlKind::kGroupBox) {
      widget->setFocusPolicy(Qt::NoFocus);
      // Texts and frames take no input: the pointer reaches whatever lies beneath them, such as
      // the buttons inside a group box, which stands above them in the stacking order.
      widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    } else {
      widget->setFocusPolicy(Qt::ClickFocus);
    }
    if (c.id != -1) controls_[c.id] = widget;
    inOrder.push_back(widget);
  }
  // The first control of the table lies on top, so the group boxes stay beneath what they frame.
  for (auto it = inOrder.rbegin(); it != inOrder.rend(); ++it) (*it)->raise();

  setFixedSize(units.ToPixelsX(template_.width), units.ToPixelsY(template_.height));
  if (OnInitDialog() && firstTabStop) firstTabStop->setFocus(Qt::OtherFocusReason);

  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
}

QWidget* DialogWindow::MakeControl(const ControlTemplate& c) {
  const QString text = QString::fromUtf8(c.text);
  const int id = c.id;
  QWidget* widget = nullptr;
  switch (c.kind) {
    case ControlKind::kEdit: {
      auto* edit = new QLineEdit(this);
      // textEdited is typing alone; set texts raise EN_CHANGE in SetTextNow.
      connect(edit, &QLineEdit::textEdited, this, [this, id] { Notify(id, EN_CHANGE); });
      widget = edit;
      break;
    }
    case ControlKind::kLabel:
    case ControlKind::kValue: {
      auto* label = new QLabel(text, this);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment((c.kind == ControlKind::kLabel ? Qt::AlignRight : Qt::AlignLeft) |
                          Qt::AlignTop);
      label->setWordWrap(c.kind == ControlKind::kValue);
      widget = label;
      break;
    }
    case ControlKind::kPushButton:
    case ControlKind::kDefaultButton:
    case ControlKind::kToggle: {
      auto* button = new QPushButton(text, this);
      button->setCheckable(c.kind == ControlKind::kToggle);
      button->setDefault(c.kind == ControlKind::kDefaultButton);
      // A push button with the focus takes over Enter and the default look from the default
      // button; a toggle is a check box and never does, so Enter on it presses the default.
      button->setAutoDefault(c.kind != ControlKind::kToggle);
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

void DialogWindow::ShowModeless() {
  Create();
  show();
}

int DialogWindow::DoModal() {
  Create();
  return exec();
}

void DialogWindow::SetDlgItemText(int id, const char* text) {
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

void DialogWindow::RunQueuedTexts() {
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

void DialogWindow::SetTextNow(int id, const char* text) {
  QWidget* widget = GetDlgItem(id);
  const QString value = QString::fromUtf8(text);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setText(value);
    Notify(id, EN_CHANGE);
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(value);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(value);
  } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    group->setTitle(value);
  }
}

int DialogWindow::GetDlgItemText(int id, char* buffer, int capacity) const {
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

long DialogWindow::SendDlgItemMessage(int id, int message, long wParam, long lParam) {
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

bool DialogWindow::IsDlgButtonChecked(int id) const {
  auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id));
  return button && button->isChecked();
}

QWidget* DialogWindow::GetDlgItem(int id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void DialogWindow::Notify(int id, int code) {
  const NotifyHeader header{id, code};
  long result = 0;
  OnNotify(header, &result);
}

}  // namespace kelvaro
