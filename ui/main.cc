// Entry point: Qt's application object, then the dialog.
#include <QApplication>

#include "ui/main_app.h"
#include "ui/version.h"

int main(int, char** argv) {
  // Kelvaro reads no command line: Qt sees the program name alone.
  static int argc = 1;
  static char* args[] = {argv[0], nullptr};
  QApplication application(argc, args);
  QApplication::setApplicationVersion(QStringLiteral(KELVARO_VERSION));
  CMainApp app;
  app.InitInstance();
  return 0;
}
