// The sample grid of a view: where its samples lie in the plane.
#pragma once

#include "engine/render_settings.h"

namespace kelvaro {

// The edges of the view and the steps between samples.
struct ViewGeometry {
  double xmin, ymin, xmax, ymax, dx, dy;
};

// The grid of the settings' view at their size, computed in the order the renderer relies on.
ViewGeometry ComputeViewGeometry(const RenderSettings& s);

// True when the view is so narrow that adding the pixel step no longer moves a coordinate at an
// edge of the view, so neighbouring pixels repeat.
bool ViewTooNarrow(const RenderSettings& s);

}  // namespace kelvaro
