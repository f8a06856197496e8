// A worker's copy of the record's settings, taken under its lock, and what the workers do with it.
#pragma once

#include "engine/render_settings.h"
#include "jobs/render_job.h"

namespace kelvaro {

struct JobSettings {
  RenderSettings render;
  char fileName[sizeof RenderJob::fileName];
};

// Copies every setting of job while holding its lock.
JobSettings CopySettings(RenderJob& job);
// Stores every setting of s into job while holding its lock; the file name stays as it is.
void StoreSettings(const RenderSettings& s, RenderJob& job);

// True when the view is so narrow that adding the pixel step no longer moves a coordinate at an
// edge of the view, so neighbouring pixels repeat.
bool ViewTooNarrow(const RenderSettings& s);

}  // namespace kelvaro
