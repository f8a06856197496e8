// A self-pipe: the signal handler writes one byte, the event loop reads it and does the work.
#include "platform/quit_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace kelvaro {

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_pipe[2] = {-1, -1};  // read end, write end; both non-blocking

// How long the event loop has to end the program after a quit signal before it is ended
// without it.
constexpr unsigned kGraceSeconds = 3;

// Only async-signal-safe work here: one write that never blocks and an alarm, errno left as it
// was. The event loop ends the program as closing the window does; the alarm ends it all the
// same when the main thread waits for something that never comes (Qt's accessibility bridge
// waits for ever for a D-Bus connection when no thread can be started for it).
void OnQuitSignal(int signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  (void)!::write(g_pipe[1], &byte, 1);
  alarm(kGraceSeconds);
  errno = saved;
}

// The grace has run out: ended as SIGKILL would end it. A render's file is unnamed until it is
// complete, so the folder stays as it was.
void OnGraceOver(int) { _exit(0); }

}  // namespace

void CatchQuitSignals() {
  if (g_pipe[0] >= 0 || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : kQuitSignals) {
    // A signal that is ignored when the program starts (nohup, trap '' INT) stays ignored.
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
  struct sigaction grace {};
  grace.sa_handler = OnGraceOver;
  sigemptyset(&grace.sa_mask);
  sigaction(SIGALRM, &grace, nullptr);
  // A signal blocked by the parent is not ignored: it must reach the handler. Done in the main
  // thread before any other starts, so every thread inherits it.
  sigset_t quit;
  sigemptyset(&quit);
  for (int signal : kQuitSignals) sigaddset(&quit, signal);
  sigaddset(&quit, SIGALRM);
  pthread_sigmask(SIG_UNBLOCK, &quit, nullptr);
}

// Reads the pipe whenever the event loop finds bytes in it.
class QuitSignals::Watch : public QObject {
 public:
  explicit Watch(std::function<void()> onSignal) : onSignal_(std::move(onSignal)) {
    if (g_pipe[0] < 0) return;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { Drain(); });
  }

 private:
  void Drain() {
    unsigned char bytes[16];
    ssize_t n;
    while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0) {
      for (ssize_t i = 0; i < n; ++i) onSignal_();
    }
  }

  std::function<void()> onSignal_;
};

QuitSignals::QuitSignals(std::function<void()> onSignal)
    : watch_(std::make_unique<Watch>(std::move(onSignal))) {}

QuitSignals::~QuitSignals() = default;

}  // namespace kelvaro
