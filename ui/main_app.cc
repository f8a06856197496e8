// CMainApp: the modal run of the main dialog and the end of the program.
#include "ui/main_app.h"

#include <unistd.h>

#include <cstdlib>

#include "jobs/render_job.h"
#include "platform/output_file.h"
#include "platform/quit_signals.h"
#include "ui/main_dlg.h"

namespace {

// Runs in exit(), which Qt calls with status 1 when the X connection breaks: a job that still
// runs must not meet destroyed globals, and its temporary file must go.
void EndAbandonedJob() {
  if (!g_renderJob.busy.load()) return;
  kelvaro::RemovePendingOutputFiles();
  _exit(EXIT_FAILURE);
}

}  // namespace

bool CMainApp::InitInstance() {
  CMainDlg dialog;
  // SIGTERM, SIGINT and SIGHUP end the run as the close box does.
  kelvaro::QuitSignals quit([&dialog] { dialog.reject(); });
  std::atexit(EndAbandonedJob);
  dialog.DoModal();
  // A worker that still runs must never reach the dialog again, and nothing may be destroyed
  // under it: its calls now return at once, its temporary file goes, and the process ends here.
  dialog.MarkGone();
  if (g_renderJob.busy.load()) {
    kelvaro::RemovePendingOutputFiles();
    _exit(0);
  }
  return false;
}
