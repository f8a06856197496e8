// Entry point: Qt's application object, then the dialog.
#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/create_thread.h"
#include "platform/quit_signals.h"
#include "platform/standard_streams.h"
#include "ui/main_app.h"
#include "ui/program_options.h"
#include "ui/version.h"

namespace {

// While Qt opens its display, its messages are held: when no display can be opened Qt ends the
// program with abort() and a page of advice. The platform's own messages say what went wrong (for
// example "could not connect to display :99"); those alone are said, in one line, and the program
// exits with status 1.
struct HeldMessage {
  QtMsgType type;
  QByteArray category;
  QString text;
};
std::vector<HeldMessage> g_startMessages;

void HoldStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg) {
    g_startMessages.push_back({type, context.category, text});
    return;
  }
  // What each platform tried said (Qt tries Wayland, then X, when both are named), without the
  // generic lines that follow each; else Qt's last word.
  QStringList reasons;
  for (const HeldMessage& m : g_startMessages) {
    const QString line = m.text.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (!line.startsWith(QLatin1String("Could not load the Qt platform plugin")) &&
        !reasons.contains(line)) {
      reasons.push_back(line);
    }
  }
  if (reasons.isEmpty()) reasons.push_back(text.section(QLatin1Char('\n'), 0, 0).trimmed());
  QString reason = reasons.join(QLatin1String("; "));
  if (reason.contains(QLatin1String("platform plugin \"wayland\""))) {
    reason += QLatin1String(" (Wayland needs the package qt6-wayland)");
  }
  std::fprintf(stderr, "kelvaro: cannot open a window: %s\n", reason.toLocal8Bit().constData());
  std::_Exit(1);
}

}  // namespace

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
  const QtMessageHandler qtHandler = qInstallMessageHandler(HoldStartMessage);
  QApplication application(argc, args);
  qInstallMessageHandler(qtHandler);
  // The display opened: what Qt said on the way is said as Qt would have said it.
  for (const HeldMessage& m : g_startMessages) {
    qtHandler(m.type, QMessageLogContext(nullptr, 0, nullptr, m.category.constData()), m.text);
  }
  g_startMessages.clear();
  // Qt waits for ever, with the window frozen, when it cannot start the threads it asks for
  // later: one for D-Bus (the accessibility bridge) and a pool of up to one a core, at most 8,
  // to draw scaled images (a job given to a pool thread that could not start is never done).
  std::string refused;
  if (!kelvaro::CanRunThreads(1 + std::min(QThread::idealThreadCount(), 8), &refused)) {
    std::fprintf(stderr, "kelvaro: cannot open a window: no thread can be started (%s)\n",
                 refused.c_str());
    return 1;
  }
  QApplication::setApplicationVersion(QStringLiteral(KELVARO_VERSION));
  CMainApp app;
  app.InitInstance();
  return 0;
}
