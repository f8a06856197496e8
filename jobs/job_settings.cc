// Copying the settings under the lock and handing them to the renderer.
#include "jobs/job_settings.h"

#include <cstring>
#include <mutex>

JobSettings CopySettings(RenderJob& job) {
  JobSettings s;
  std::lock_guard<std::mutex> guard(job.lock);
  s.x = job.x;
  s.y = job.y;
  s.zoom = job.zoom;
  s.cr = job.cr;
  s.ci = job.ci;
  s.redFunc = job.redFunc;
  s.greenFunc = job.greenFunc;
  s.blueFunc = job.blueFunc;
  s.invert = job.invert;
  s.luma = job.luma;
  s.julia = job.julia;
  s.redLevel = job.redLevel;
  s.greenLevel = job.greenLevel;
  s.blueLevel = job.blueLevel;
  s.bichrome = job.bichrome;
  s.gamma = job.gamma;
  s.height = job.height;
  s.width = job.width;
  std::memcpy(s.fileName, job.fileName, sizeof s.fileName);
  s.fileName[sizeof s.fileName - 1] = '\0';
  return s;
}

bool RenderWith(const JobSettings& s, bool writeFile, int height, int width, std::string* error) {
  return RenderImage(writeFile, s.x, s.y, s.zoom, s.cr, s.ci, s.redFunc, s.greenFunc, s.blueFunc,
                     s.invert, s.luma, s.julia, s.redLevel, s.greenLevel, s.blueLevel, s.bichrome,
                     s.gamma, height, width, s.fileName, error);
}

bool ViewTooNarrow(const JobSettings& s) {
  const ViewGeometry v = ComputeViewGeometry(s.x, s.y, s.zoom, s.height, s.width);
  return v.xmin + v.dx == v.xmin || v.xmax + v.dx == v.xmax || v.ymin + v.dy == v.ymin ||
         v.ymax + v.dy == v.ymax;
}
