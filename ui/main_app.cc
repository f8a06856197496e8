// CMainApp: the modal run of the main dialog and the end of the program.
#include "ui/main_app.h"

#include <cstdlib>

#include "jobs/render_job.h"
#include "platform/output_file.h"
#include "platform/quit_signals.h"
#include "ui/main_dlg.h"

namespace {

// Runs in exit(), which the windowing system may call when its connection breaks (Qt does, with
// status 1): a job that still runs must not meet destroyed globals, and its temporary file must
// go.
void EndAbandonedJob() {
  if (!g_renderJob.busy.load()) return;
  kelvaro::RemovePendingOutputFiles();
  std::_Exit(EXIT_FAILURE);
}

}  // namespace

bool CMainApp::InitInstance() {
  CMainDlg dialog;
  // The quit signals end the run as the close box does.
  kelvaro::QuitSignals quit([&dialog] { dialog.Close(); });
  std::atexit(EndAbandonedJob);
  dialog.DoModal();
  // A worker that still runs must never reach the dialog again, and nothing may be destroyed
  // under it: its calls now return at once, its temporary file goes, and the process ends here.
  dialog.MarkGone();
  if (g_renderJob.busy.load()) {
    kelvaro::RemovePendingOutputFiles();
    std::_Exit(0);
  }
  return false;
}
