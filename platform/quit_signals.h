// SIGTERM, SIGINT and SIGHUP turned into a call from the event loop, like closing the window.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace kelvaro {

// From now on SIGTERM, SIGINT and SIGHUP no longer end the process at once: their handler writes
// the signal's number into a pipe, which a QuitSignals object reads, and if the process still
// runs three seconds later it ends with status 0 regardless (its event loop may be stuck). Those
// ignored when the program started stay ignored; those blocked are unblocked. Call early in
// main, before any thread starts; later calls do nothing.
void CatchQuitSignals();

// Runs onSignal from the event loop of the thread that made it, once for every quit signal caught
// since CatchQuitSignals (also those that came before this object existed).
class QuitSignals : public QObject {
 public:
  explicit QuitSignals(std::function<void()> onSignal);

 private:
  void Drain();

  std::function<void()> onSignal_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace kelvaro
