// Windows asks a window program to end through its window (WM_CLOSE, WM_ENDSESSION), which the
// dialog takes as its close box: there is no signal to catch.
#include "platform/quit_signals.h"

namespace kelvaro {

class QuitSignals::Watch {};

void CatchQuitSignals() {}

QuitSignals::QuitSignals(std::function<void()>) {}

QuitSignals::~QuitSignals() = default;

}  // namespace kelvaro
