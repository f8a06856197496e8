// CMainApp: the modal run of the main dialog and the end of the program.
#include "ui/main_app.h"

#include <unistd.h>

#include "engine/output_file.h"
#include "jobs/render_job.h"
#include "ui/main_dlg.h"

bool CMainApp::InitInstance() {
  CMainDlg dialog;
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
