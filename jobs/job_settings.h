// A worker's copy of the render settings, taken under the record's lock.
#pragma once

#include <string>

#include "engine/render_job.h"

struct JobSettings {
  double x, y, zoom, cr, ci;
  ChannelFunc redFunc, greenFunc, blueFunc;
  unsigned char invert, luma, julia;
  unsigned char redLevel, greenLevel, blueLevel, bichrome;
  double gamma;
  int height, width;
  char fileName[sizeof RenderJob::fileName];
};

// Copies every setting of job while holding its lock.
JobSettings CopySettings(RenderJob& job);

// RenderImage with these settings, at the given size; the verdict is returned and, when the file
// could not be written, why in *error.
bool RenderWith(const JobSettings& s, bool writeFile, int height, int width, std::string* error);

// True when the view is so narrow that adding the pixel step no longer moves a coordinate at an
// edge of the view, so neighbouring pixels repeat.
bool ViewTooNarrow(const JobSettings& s);
