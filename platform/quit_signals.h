// Requests from outside the program to end it, turned into a call from the event loop, like
// closing the window.
#pragma once

#include <functional>
#include <memory>

namespace kelvaro {

// From now on the quit signals (SIGTERM, SIGINT, SIGHUP) no longer end the process at once: their
// handler writes the signal's number into a pipe, which a QuitSignals object reads, and if the
// process still runs three seconds later it ends with status 0 regardless (its event loop may be
// stuck). Those ignored when the program started stay ignored; those blocked are unblocked. Call
// early in main, before any thread starts; later calls do nothing. A system without such signals
// asks a window program to end through its window, which the dialog takes as its close box: there
// both calls do nothing.
void CatchQuitSignals();

// Runs onSignal from the event loop of the thread that made it, once for every quit signal caught
// since CatchQuitSignals (also those that came before this object existed).
class QuitSignals {
 public:
  explicit QuitSignals(std::function<void()> onSignal);
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  class Watch;
  std::unique_ptr<Watch> watch_;
};

}  // namespace kelvaro
