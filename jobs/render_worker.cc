// StartRender and its worker: one full render into the bitmap file.
#include "jobs/render_worker.h"

#include "engine/view_geometry.h"
#include "jobs/job_launch.h"

bool RenderJob::StartRender(kelvaro::ControlTextTarget* dialog, int statusId) {
  return kelvaro::LaunchJob(
      *this, dialog, statusId, RenderWorker,
      [this] {
        // Said at the start so the user knows why the image will show repeated pixels.
        return kelvaro::ViewTooNarrow(kelvaro::CopySettings(*this))
                   ? "Working...  (The view is narrower than the number precision: neighbouring "
                     "pixels will repeat)"
                   : "Working...";
      },
      [] {});
}

unsigned RenderWorker(void* parameter) {
  kelvaro::RenderFileAndFinish(*static_cast<RenderJob*>(parameter));
  return 0;
}
