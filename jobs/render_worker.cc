// StartRender and its worker: one full render into the bitmap file.
#include "jobs/render_worker.h"

#include <string>

#include "jobs/job_launch.h"
#include "jobs/job_settings.h"

bool RenderJob::StartRender(ControlTextTarget* dialog, int statusId) {
  return LaunchJob(
      *this, dialog, statusId, RenderWorker,
      [this] {
        // Said at the start so the user knows why the image will show repeated pixels.
        return ViewTooNarrow(CopySettings(*this))
                   ? "Working...  (The view is narrower than the number precision: neighbouring "
                     "pixels will repeat)"
                   : "Working...";
      },
      [] {});
}

unsigned RenderWorker(void* parameter) {
  RenderJob& job = *static_cast<RenderJob*>(parameter);
  const JobSettings settings = CopySettings(job);
  std::string error;
  RenderWith(settings, true, settings.height, settings.width, &error);
  FinishJob(job, error);
  return 0;
}
