// Copying the settings under the lock.
#include "jobs/job_settings.h"

#include <cstring>
#include <mutex>

#include "engine/render_image.h"

namespace kelvaro {

JobSettings CopySettings(RenderJob& job) {
  JobSettings copy;
  RenderSettings& s = copy.render;
  std::lock_guard<std::mutex> guard(job.lock);
  s.x = job.x, s.y = job.y, s.zoom = job.zoom;
  s.julia = job.julia, s.cr = job.cr, s.ci = job.ci;
  s.redFunc = job.redFunc, s.greenFunc = job.greenFunc, s.blueFunc = job.blueFunc;
  s.invert = job.invert, s.luma = job.luma;
  s.redLevel = job.redLevel, s.greenLevel = job.greenLevel, s.blueLevel = job.blueLevel;
  s.bichrome = job.bichrome, s.gamma = job.gamma;
  s.width = job.width, s.height = job.height;
  std::memcpy(copy.fileName, job.fileName, sizeof copy.fileName);
  copy.fileName[sizeof copy.fileName - 1] = '\0';
  return copy;
}

bool ViewTooNarrow(const RenderSettings& s) {
  const ViewGeometry v = ComputeViewGeometry(s);
  return v.xmin + v.dx == v.xmin || v.xmax + v.dx == v.xmax || v.ymin + v.dy == v.ymin ||
         v.ymax + v.dy == v.ymax;
}

}  // namespace kelvaro
