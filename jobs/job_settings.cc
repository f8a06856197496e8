// Copying the settings out of the record and into it, under its lock.
#include "jobs/job_settings.h"

#include <cstring>
#include <mutex>

#include "engine/render_image.h"

namespace kelvaro {
namespace {

// Calls pair(setting, field) for every setting and the record's field of the same name.
template <typename Pair>
void PairSettings(RenderSettings& s, RenderJob& job, const Pair& pair) {
  pair(s.x, job.x), pair(s.y, job.y), pair(s.zoom, job.zoom);
  pair(s.julia, job.julia), pair(s.cr, job.cr), pair(s.ci, job.ci);
  pair(s.redFunc, job.redFunc), pair(s.greenFunc, job.greenFunc), pair(s.blueFunc, job.blueFunc);
  pair(s.invert, job.invert), pair(s.luma, job.luma);
  pair(s.redLevel, job.redLevel), pair(s.greenLevel, job.greenLevel);
  pair(s.blueLevel, job.blueLevel), pair(s.bichrome, job.bichrome), pair(s.gamma, job.gamma);
  pair(s.width, job.width), pair(s.height, job.height);
}

}  // namespace

JobSettings CopySettings(RenderJob& job) {
  JobSettings copy;
  std::lock_guard<std::mutex> guard(job.lock);
  PairSettings(copy.render, job, [](auto& setting, const auto& field) { setting = field; });
  std::memcpy(copy.fileName, job.fileName, sizeof copy.fileName);
  copy.fileName[sizeof copy.fileName - 1] = '\0';
  return copy;
}

void StoreSettings(const RenderSettings& s, RenderJob& job) {
  RenderSettings from = s;
  std::lock_guard<std::mutex> guard(job.lock);
  PairSettings(from, job, [](const auto& setting, auto& field) { field = setting; });
}

bool ViewTooNarrow(const RenderSettings& s) {
  const ViewGeometry v = ComputeViewGeometry(s);
  return v.xmin + v.dx == v.xmin || v.xmax + v.dx == v.xmax || v.ymin + v.dy == v.ymin ||
         v.ymax + v.dy == v.ymax;
}

}  // namespace kelvaro
