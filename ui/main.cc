// Entry point: Qt's application object, then the dialog.
#include <QApplication>

#include "platform/quit_signals.h"
#include "platform/standard_streams.h"
#include "ui/main_app.h"
#include "ui/program_options.h"
#include "ui/version.h"

int main(int, char** argv) {
  // Before any descriptor is opened: a closed standard stream would be taken by the quit pipe or
  // the display's socket.
  if (!kelvaro::OpenClosedStandardStreams()) return 1;
  // --help and --version work without a display: answered before Qt looks for one.
  if (const auto status = AnswerCommandLine(argv)) return *status;
  // Before anything else, so that no quit signal ends the program without its clean-up.
  kelvaro::CatchQuitSignals();
  // Qt sees the program name alone.
  static int argc = 1;
  static char* args[] = {argv[0], nullptr};
  QApplication application(argc, args);
  QApplication::setApplicationVersion(QStringLiteral(KELVARO_VERSION));
  CMainApp app;
  app.InitInstance();
  return 0;
}
